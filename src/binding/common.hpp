// What both extension modules share at the Python boundary: the `typing`
// spelling of container types in signatures, the interrupt hook, and the
// translation of the core's own error types.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <streambuf>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "adjacency.hpp"
#include "graph.hpp"
#include "interrupt.hpp"

// Signatures render containers as Python 3.8's typing module writes them
// (List[int], Tuple[...], Dict[...], Set[...]), not as builtin generics.
namespace pybind11 {
namespace detail {

template <typename Value>
class type_caster<std::vector<Value, std::allocator<Value>>> : public list_caster<std::vector<Value>, Value> {
public:
    static constexpr auto name = const_name("List[") + make_caster<Value>::name + const_name("]");
};

template <typename Key>
class type_caster<std::unordered_set<Key, std::hash<Key>, std::equal_to<Key>, std::allocator<Key>>>
    : public set_caster<std::unordered_set<Key>, Key> {
public:
    static constexpr auto name = const_name("Set[") + make_caster<Key>::name + const_name("]");
};

template <typename Key, typename Value>
class type_caster<
    std::unordered_map<Key, Value, std::hash<Key>, std::equal_to<Key>, std::allocator<std::pair<const Key, Value>>>>
    : public map_caster<std::unordered_map<Key, Value>, Key, Value> {
public:
    static constexpr auto name =
        const_name("Dict[") + make_caster<Key>::name + const_name(", ") + make_caster<Value>::name + const_name("]");
};

template <typename T>
class typing_tuple_caster;

template <template <typename...> class Tuple, typename... Ts>
class typing_tuple_caster<Tuple<Ts...>> : public tuple_caster<Tuple, Ts...> {
public:
    static constexpr auto name = const_name("Tuple[") + concat(make_caster<Ts>::name...) + const_name("]");
};

}  // namespace detail
}  // namespace pybind11

// Pairs and tuples cannot be matched more specifically than pybind11 does, so
// each one crossing the boundary is named here.
#define QUORVEL_TYPING_TUPLE(...)                                                \
    namespace pybind11 {                                                         \
    namespace detail {                                                           \
    template <>                                                                  \
    class type_caster<__VA_ARGS__> : public typing_tuple_caster<__VA_ARGS__> {}; \
    }                                                                            \
    }

namespace quorvel_binding {

namespace py = pybind11;

// Adjacency lists in the core's form, converted from Python once and handed
// to several calls (solve's certificates and tightening on one graph).  A
// list or tuple converts implicitly wherever one is taken; the checks stay
// with the calls, which raise their own errors.
struct ConvertedGraph {
    quorvel::Graph lists;

    // The compact rows that every certificate on the graph reads: built by
    // the first call that needs them (with the GIL released, hence the
    // lock) and kept for the later ones.
    std::shared_ptr<const quorvel::CompactGraph> compact() const {
        const std::lock_guard<std::mutex> lock(cache->mutex);
        if (!cache->graph) cache->graph = std::make_shared<const quorvel::CompactGraph>(lists);
        return cache->graph;
    }

    struct Cache {
        std::mutex mutex;
        std::shared_ptr<const quorvel::CompactGraph> graph;
    };
    std::shared_ptr<Cache> cache = std::make_shared<Cache>();
};

// A thread joined on every way out of the scope that holds it.
struct JoinedThread {
    std::thread thread;
    ~JoinedThread() { thread.join(); }
};

// The text a native call prints, passed on to sys.stdout whenever the core
// flushes it (or the buffer fills).  A C++ stream swallows an error its
// buffer throws and falls silent, so an error that writing raises (a Ctrl-C
// whose handler ran inside the write, a closed stream) is kept here instead:
// the core's next interrupt poll raises it, or finish() when the call ends.
// While it lives it is the calling thread's `printing_call`.
class PythonLines : public std::streambuf {
public:
    PythonLines();
    ~PythonLines() override;
    PythonLines(const PythonLines&) = delete;
    PythonLines& operator=(const PythonLines&) = delete;

    // Puts a kept error back into Python's error indicator; false without one.
    bool raise_kept() {
        if (!kept_) return false;
        kept_->restore();
        kept_.reset();
        failed_ = true;
        return true;
    }

    // Passes on what is left, then raises a kept error.
    void finish() {
        pass_on();
        if (kept_) {
            py::error_already_set error = std::move(*kept_);
            kept_.reset();
            throw error;
        }
    }

protected:
    int overflow(int c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            pass_on();
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override {
        pass_on();
        return 0;
    }

private:
    void pass_on() {
        const auto size = static_cast<std::size_t>(pptr() - pbase());
        setp(buffer_, buffer_ + sizeof buffer_);
        if (size == 0 || failed_ || kept_) return;  // after an error the call is ending, and its output with it
        const py::gil_scoped_acquire gil;
        try {
            stdout_.attr("write")(py::str(buffer_, size));
            stdout_.attr("flush")();
        } catch (py::error_already_set& error) {
            kept_.emplace(std::move(error));
        }
    }

    char buffer_[1024];
    py::object stdout_;
    PythonLines* outer_;
    std::optional<py::error_already_set> kept_;
    bool failed_ = false;
};

inline thread_local PythonLines* printing_call = nullptr;

inline PythonLines::PythonLines() : stdout_(py::module_::import("sys").attr("stdout")), outer_(printing_call) {
    setp(buffer_, buffer_ + sizeof buffer_);
    printing_call = this;
}

inline PythonLines::~PythonLines() { printing_call = outer_; }

// Runs `call(out)` with `out` printing to sys.stdout, and raises what a write raised.
template <typename Call>
auto printing_to_sys_stdout(Call&& call) {
    PythonLines lines;
    std::ostream out(&lines);
    auto result = call(out);
    lines.finish();
    return result;
}

// Asked by the core's long loops: raises an error a print kept, else runs
// Python's signal handlers, with the GIL taken for the moment if the caller
// released it.  A pending KeyboardInterrupt stays set in the thread state
// until the call unwinds.
inline bool python_signal_pending() {
    const auto pending = [] {
        if (printing_call != nullptr && printing_call->raise_kept()) return true;
        return PyErr_CheckSignals() != 0;
    };
    if (PyGILState_Check()) return pending();
    py::gil_scoped_acquire gil;
    return pending();
}

// Installs the interrupt hook and the translators of the core's errors:
// an unreadable file becomes the OSError subclass matching errno, naming the
// path; an interrupted call raises the error its signal handler set
// (KeyboardInterrupt for Ctrl-C).
inline void install_core_errors() {
    quorvel::set_interrupt_hook(&python_signal_pending);
    py::register_local_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const quorvel::file_error& e) {
            errno = e.errno_value;
            PyErr_SetFromErrnoWithFilename(PyExc_OSError, e.file_path.c_str());
        } catch (const quorvel::interrupted&) {
            if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
        }
    });
}

}  // namespace quorvel_binding
