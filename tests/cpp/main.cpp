#include "check.hpp"

int main() {
    auto& r = cpptest::Registry::get();
    int failed_tests = 0;
    for (auto& t : r.tests) {
        const int before = r.failures;
        t.second();
        if (r.failures != before) {
            ++failed_tests;
            std::cerr << "FAILED: " << t.first << std::endl;
        }
    }
    const int total = static_cast<int>(r.tests.size());
    std::cout << "C++ tests: " << (total - failed_tests) << " passed, " << failed_tests << " failed" << std::endl;
    return failed_tests == 0 ? 0 : 1;
}
