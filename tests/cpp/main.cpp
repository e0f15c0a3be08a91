// Runs the registered tests: all of them, or those named on the command line
// (one process per test under CTest); `--list` prints their names instead.
#include <cstring>
#include <iostream>
#include <set>
#include <string>

#include "check.hpp"

int main(int argc, char** argv) {
    auto& r = cpptest::Registry::get();
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const auto& t : r.tests) std::cout << t.first << '\n';
        return 0;
    }
    const std::set<std::string> named(argv + 1, argv + argc);
    int run = 0, failed_tests = 0;
    for (auto& t : r.tests) {
        if (!named.empty() && named.count(t.first) == 0) continue;
        ++run;
        const int before = r.failures;
        t.second();
        if (r.failures != before) {
            ++failed_tests;
            std::cerr << "FAILED: " << t.first << std::endl;
        }
    }
    if (run == 0) {
        std::cerr << "no test of that name" << std::endl;
        return 1;
    }
    std::cout << "C++ tests: " << (run - failed_tests) << " passed, " << failed_tests << " failed" << std::endl;
    return failed_tests == 0 ? 0 : 1;
}
