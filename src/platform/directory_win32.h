#pragma once

// The Windows layer's own header, for its files alone: the layer's current directory, and
// entries opened relative to it by their exact names.

#include <windows.h>

#include <winternl.h>

#include <cstddef>
#include <string>
#include <string_view>

static_assert(sizeof(wchar_t) == sizeof(char16_t));

namespace win32 {

inline const wchar_t* wide(const std::u16string& units) {
    return reinterpret_cast<const wchar_t*>(units.c_str());
}

inline std::u16string_view unitsOf(const wchar_t* text, std::size_t count) {
    return {reinterpret_cast<const char16_t*>(text), count};
}

inline bool isDotOrDotDot(std::u16string_view name) {
    return name == u"." || name == u"..";
}

// The handle of the layer's current directory; INVALID_HANDLE_VALUE when it cannot be had.
HANDLE current();
// Its full path in the \\?\ form, once current has given a handle.
const std::wstring& currentPath();

// The counted name of an entry of `dir`, for the calls that take one.
OBJECT_ATTRIBUTES relativeName(HANDLE dir, const std::u16string& name, UNICODE_STRING* text);
// Opens an entry of the directory `dir` by its exact name; INVALID_HANDLE_VALUE when that fails.
HANDLE openRelative(HANDLE dir, const std::u16string& name, ACCESS_MASK access, ULONG sharing,
                    ULONG options);
// INVALID_FILE_ATTRIBUTES when they cannot be read.
DWORD attributesOf(HANDLE h);
// The attributes that the listing of `dir` gives for `name`; 0 when it gives none.
DWORD listedAttributes(HANDLE dir, const std::u16string& name);

} // namespace win32
