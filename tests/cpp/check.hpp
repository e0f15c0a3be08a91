// A minimal test registry for the C++ unit tests: TEST_CASE registers a
// function, CHECK records a failure and keeps going.
#pragma once

#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace cpptest {

struct Registry {
    std::vector<std::pair<std::string, std::function<void()>>> tests;
    int failures = 0;
    static Registry& get() {
        static Registry r;
        return r;
    }
};

struct Registrar {
    Registrar(const char* name, std::function<void()> f) { Registry::get().tests.emplace_back(name, std::move(f)); }
};

inline void fail(const char* file, int line, const std::string& what) {
    ++Registry::get().failures;
    std::cerr << file << ":" << line << ": check failed: " << what << std::endl;
}

// True when f throws an E; no exception, or any other, is false.
template <class E, class F>
bool throws(F f) {
    try {
        f();
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
    return false;
}

}  // namespace cpptest

#define CPPTEST_CAT2(a, b) a##b
#define CPPTEST_CAT(a, b) CPPTEST_CAT2(a, b)
#define TEST_CASE(name)                                                                                \
    static void CPPTEST_CAT(test_fn_, __LINE__)();                                                     \
    static cpptest::Registrar CPPTEST_CAT(test_reg_, __LINE__)(name, CPPTEST_CAT(test_fn_, __LINE__)); \
    static void CPPTEST_CAT(test_fn_, __LINE__)()

#define CHECK(cond)                                            \
    do {                                                       \
        if (!(cond)) cpptest::fail(__FILE__, __LINE__, #cond); \
    } while (0)

#define CHECK_EQ(a, b)                                                      \
    do {                                                                    \
        if (!((a) == (b))) cpptest::fail(__FILE__, __LINE__, #a " == " #b); \
    } while (0)
