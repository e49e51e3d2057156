#pragma once

// Libraries that only some features need are opened when one of their functions is first needed, not at
// start: every library loaded costs its relocated tables and the loader's pages for the life of the
// process, which mostly idles in the tray with those features off.

#include <optional>

namespace nocturo::base {

class SharedLibrary {
public:
    // Opens the library by its versioned name; never closed, as some register clean-up that runs at exit.
    explicit SharedLibrary(const char* soname);

    explicit operator bool() const { return handle_ != nullptr; }

    // Points `function` at the library's (or one of its dependencies') function of that name; false when
    // there is none. The function's type comes from the library's own header.
    template <typename F> bool find(F& function, const char* name) const
    {
        function = reinterpret_cast<F>(symbol(name));
        return function != nullptr;
    }

private:
    void* symbol(const char* name) const;

    void* handle_;
};

/// A library's functions, opened and resolved once, the first time they are asked for; nothing when the
/// library or one of the functions is missing. `Functions` resolves its members with
/// `bool resolve(const SharedLibrary&)`.
template <typename Functions> const Functions* openedOnce(const char* soname)
{
    static const std::optional<Functions> functions = [soname]() -> std::optional<Functions> {
        const SharedLibrary library(soname);
        Functions found {};
        if (!library || !found.resolve(library)) {
            return std::nullopt;
        }
        return found;
    }();
    return functions ? &*functions : nullptr;
}

} // namespace nocturo::base
