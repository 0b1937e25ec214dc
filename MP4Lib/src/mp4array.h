// Growable arrays: the storage of every variable-length list of the object
// model (property values, child atoms, properties, descriptors, tracks).
//
// An array holds plain values or raw pointers, grows by doubling, shifts its
// tail on insertion and deletion, never shrinks its storage on deletion, and
// checks every index: operator[] and Delete raise PlatformException
// "illegal array index: <index> of <count>" (ERANGE), Insert past the end
// "illegal array index". It never deletes what pointer elements point to; the
// holder of the array does that.
//
// Storage sizes are computed in 64 bits; a block is never smaller than
// capacity × element width.
//
// Each member of the family is a class of its own, so it can be forward
// declared. Declare a further member with
//     MP4ARRAY_DECL(MP4RtpPacket, MP4RtpPacket*)
// which defines class MP4RtpPacketArray; pointer members need only a forward
// declaration of the element class.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "exception.h"
#include "mp4util.h"

namespace mp4lib {
namespace impl {

typedef uint32_t MP4ArrayIndex;

class MP4Array {
public:
    MP4Array() noexcept : m_numElements(0), m_maxNumElements(0) {}

    bool ValidIndex(MP4ArrayIndex index) const { return index < m_numElements; }
    MP4ArrayIndex Size() const { return m_numElements; }
    // The number of element slots in the storage block.
    MP4ArrayIndex Capacity() const { return m_maxNumElements; }

protected:
    // Raises "illegal array index: <index> of <count>" for the named operation.
    [[noreturn]] static void IllegalIndex(MP4ArrayIndex index, MP4ArrayIndex count, const char* file, int line,
                                          const char* function);
    // Raises "illegal array index" for the named operation.
    [[noreturn]] static void IllegalInsert(const char* file, int line, const char* function);
    // Raises "malloc failed" when the count cannot grow any further.
    [[noreturn]] static void ArrayFull(const char* file, int line, const char* function);

    MP4ArrayIndex m_numElements;
    MP4ArrayIndex m_maxNumElements;
};

template <typename T>
class MP4TArray : public MP4Array {
    static_assert(std::is_trivially_copyable<T>::value, "elements are moved as raw bytes");

public:
    MP4TArray() noexcept : m_elements(nullptr) {}
    ~MP4TArray() { MP4Free(m_elements); }

    MP4TArray(const MP4TArray&) = delete;
    MP4TArray& operator=(const MP4TArray&) = delete;

    void Add(T newElement) { Insert(newElement, m_numElements); }

    void Insert(T newElement, MP4ArrayIndex newIndex) {
        if (newIndex > m_numElements) IllegalInsert(__FILE__, __LINE__, __FUNCTION__);
        if (m_numElements == m_maxNumElements) {
            if (m_maxNumElements == UINT32_MAX) ArrayFull(__FILE__, __LINE__, __FUNCTION__);
            // Doubling, kept within the 32-bit count.
            uint64_t grown = uint64_t(m_maxNumElements ? m_maxNumElements : 1) * 2;
            if (grown > UINT32_MAX) grown = UINT32_MAX;
            m_elements = static_cast<T*>(MP4ReallocArray(m_elements, grown, sizeof(T)));
            m_maxNumElements = static_cast<MP4ArrayIndex>(grown);
        }
        if (newIndex < m_numElements)
            std::memmove(&m_elements[newIndex + 1], &m_elements[newIndex],
                         size_t(m_numElements - newIndex) * sizeof(T));
        m_elements[newIndex] = newElement;
        m_numElements++;
    }

    void Delete(MP4ArrayIndex index) {
        if (!ValidIndex(index)) IllegalIndex(index, m_numElements, __FILE__, __LINE__, __FUNCTION__);
        m_numElements--;
        if (index < m_numElements)
            std::memmove(&m_elements[index], &m_elements[index + 1], size_t(m_numElements - index) * sizeof(T));
    }

    // Sets both count and capacity; elements beyond the old count hold no
    // defined value until written. A failed reallocation changes nothing.
    void Resize(MP4ArrayIndex newSize) {
        m_elements = static_cast<T*>(MP4ReallocArray(m_elements, newSize, sizeof(T)));
        m_numElements = newSize;
        m_maxNumElements = newSize;
    }

    T& operator[](MP4ArrayIndex index) {
        if (!ValidIndex(index)) IllegalIndex(index, m_numElements, __FILE__, __LINE__, __FUNCTION__);
        return m_elements[index];
    }

    const T& operator[](MP4ArrayIndex index) const {
        if (!ValidIndex(index)) IllegalIndex(index, m_numElements, __FILE__, __LINE__, __FUNCTION__);
        return m_elements[index];
    }

protected:
    T* m_elements;
};

#define MP4ARRAY_DECL(name, type)                \
    class name##Array : public MP4TArray<type> { \
    public:                                      \
        name##Array() noexcept {}                \
    };

// Values.
MP4ARRAY_DECL(MP4Integer8, uint8_t)
MP4ARRAY_DECL(MP4Integer16, uint16_t)
MP4ARRAY_DECL(MP4Integer32, uint32_t)
MP4ARRAY_DECL(MP4Integer64, uint64_t)
MP4ARRAY_DECL(MP4Float32, float)
MP4ARRAY_DECL(MP4String, char*)
MP4ARRAY_DECL(MP4Bytes, uint8_t*)

// Pointers to objects of the model; the element classes are defined elsewhere.
class MP4Atom;
class MP4AtomInfo;
class MP4Property;
class MP4Descriptor;
class MP4Track;

MP4ARRAY_DECL(MP4Atom, MP4Atom*)
MP4ARRAY_DECL(MP4AtomInfo, MP4AtomInfo*)
MP4ARRAY_DECL(MP4Property, MP4Property*)
MP4ARRAY_DECL(MP4Descriptor, MP4Descriptor*)
MP4ARRAY_DECL(MP4Track, MP4Track*)

}  // namespace impl
}  // namespace mp4lib
