// Owners for what must be given back: handles, keys, blocks, interface pointers. One template
// holds any of them, told by a small traits struct what it holds, which value means "none" and
// how a value is given back; the aliases below name the kinds this code holds. An owner moves
// and never copies, so exactly one owner gives a value back, on whichever way out of a scope.
// The methods are named as the standard library's owners name theirs.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#include <ole2.h>
#endif

// Traits: Type; Invalid(), the value that holds nothing; IsValid(value); Close(value).
template <typename Traits>
class UniqueAny {
public:
    using Type = typename Traits::Type;

    UniqueAny() = default;
    explicit UniqueAny(Type value) : m_value(value) {}
    UniqueAny(UniqueAny&& other) noexcept : m_value(other.release()) {}
    UniqueAny& operator=(UniqueAny&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueAny(const UniqueAny&) = delete;
    UniqueAny& operator=(const UniqueAny&) = delete;
    ~UniqueAny() { reset(); }

    Type get() const { return m_value; }
    explicit operator bool() const { return Traits::IsValid(m_value); }

    // Gives back what is held, then hands out the emptied slot for a function to fill: a slot
    // filled over a held value would lose that value for good.
    Type* put()
    {
        reset();
        return &m_value;
    }

    void reset(Type value = Traits::Invalid())
    {
        const Type old = std::exchange(m_value, value);
        if (Traits::IsValid(old))
            Traits::Close(old);
    }

    // Hands the value over to the caller, who gives it back; this owner holds nothing then.
    Type release() { return std::exchange(m_value, Traits::Invalid()); }

private:
    Type m_value = Traits::Invalid();
};

template <typename T>
T NullValue()
{
    return T();
}

// The usual kind: a value given back by CloseFn(value) that holds nothing at InvalidFn().
template <typename T, auto CloseFn, auto InvalidFn = NullValue<T>>
struct CloseTraits {
    using Type = T;
    static T Invalid() { return InvalidFn(); }
    static bool IsValid(T value) { return value != InvalidFn(); }
    static void Close(T value) { CloseFn(value); }
};

inline void FreeBlock(void* block)
{
    std::free(block);
}

template <typename I>
void ReleaseInterface(I* object)
{
    object->Release();
}

// A block from malloc or calloc.
template <typename T>
using UniqueMalloc = UniqueAny<CloseTraits<T*, FreeBlock>>;
// An interface pointer that holds one reference.
template <typename I>
using UniqueCom = UniqueAny<CloseTraits<I*, ReleaseInterface<I>>>;
using UniqueStdioFile = UniqueAny<CloseTraits<FILE*, std::fclose>>;

#ifdef _WIN32
inline HANDLE InvalidHandleValue()
{
    return INVALID_HANDLE_VALUE;
}

inline void ReleaseScreenDc(HDC dc)
{
    ReleaseDC(nullptr, dc);
}

// Handles that are null when there is none: events, threads, and NtCreateFile's handles.
using UniqueHandle = UniqueAny<CloseTraits<HANDLE, CloseHandle>>;
// CreateFileW's handles, which are INVALID_HANDLE_VALUE when there is none.
using UniqueFile = UniqueAny<CloseTraits<HANDLE, CloseHandle, InvalidHandleValue>>;
using UniqueFind = UniqueAny<CloseTraits<HANDLE, FindClose, InvalidHandleValue>>;
using UniqueRegKey = UniqueAny<CloseTraits<HKEY, RegCloseKey>>;
template <typename T>
using UniqueGdiObject = UniqueAny<CloseTraits<T, DeleteObject>>;
using UniqueBitmap = UniqueGdiObject<HBITMAP>;
using UniquePalette = UniqueGdiObject<HPALETTE>;
// A module from LoadLibrary, given back with FreeLibrary.
using UniqueModule = UniqueAny<CloseTraits<HMODULE, FreeLibrary>>;
// An activation context from CreateActCtxW, which is INVALID_HANDLE_VALUE when there is none.
using UniqueActCtx = UniqueAny<CloseTraits<HANDLE, ReleaseActCtx, InvalidHandleValue>>;
// The screen's device context from GetDC(nullptr).
using UniqueScreenDc = UniqueAny<CloseTraits<HDC, ReleaseScreenDc>>;

inline void FreeCoTaskMemory(void* block)
{
    CoTaskMemFree(block);
}

// A block from CoTaskMemAlloc, such as the strings the shell hands out (GetDisplayName).
template <typename T>
using UniqueCoTaskMem = UniqueAny<CloseTraits<T*, FreeCoTaskMemory>>;

// A medium from IDataObject::GetData. Its owner is pUnkForRelease when that is set, so a
// medium holds something while either part is set.
struct StgMediumTraits {
    using Type = STGMEDIUM;
    static STGMEDIUM Invalid() { return STGMEDIUM{}; }
    static bool IsValid(const STGMEDIUM& medium) { return medium.tymed != TYMED_NULL || medium.pUnkForRelease; }
    static void Close(STGMEDIUM medium) { ReleaseStgMedium(&medium); }
};
using UniqueStgMedium = UniqueAny<StgMediumTraits>;
#endif

// Runs a clean-up that has no owner type of its own when the scope ends, unless it was
// released first.
template <typename F>
class ScopeExit {
public:
    explicit ScopeExit(F cleanUp) : m_cleanUp(std::move(cleanUp)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit()
    {
        if (m_armed)
            m_cleanUp();
    }

    // Keeps the clean-up from running: what it would have undone is to stay.
    void release() { m_armed = false; }

private:
    F m_cleanUp;
    bool m_armed = true;
};
