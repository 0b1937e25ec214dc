// A property container: an ordered list of typed properties with no header of
// its own, the base of the records inside an RTP hint sample (rtphint.h).
//
// What a container writes is exactly its properties back to back, in the
// order they were added; Read mirrors it, each property consuming its own
// width from the file object's current position (a platform file or the
// memory buffer). The container owns its properties.
//
// Failures: by-name access throws "no such property" when no property answers
// to the name and "type mismatch" when the one found is of another kind;
// AddProperty(null) is "assert failure: (pProperty)"; the file object's read
// and write failures pass through. Writing an empty container writes nothing
// and logs the "numProperties == 0" warning.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace mp4lib {
namespace impl {

class MP4File;
class MP4Property;

class MP4Container {
public:
    MP4Container() = default;
    virtual ~MP4Container();

    MP4Container(const MP4Container&) = delete;
    MP4Container& operator=(const MP4Container&) = delete;

    // Appends the property; the container owns it from then on.
    void AddProperty(MP4Property* pProperty);

    virtual void Read(MP4File& file);
    virtual void Write(MP4File& file);
    virtual void Dump(uint8_t indent, bool dumpImplicits);

    // The first property that answers to the name; the index (when asked) is
    // set to 0 first and then to the value index the name selects.
    bool FindProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex = nullptr);
    // Typed look-ups: integers of any width and bit fields; float; string;
    // bytes.
    void FindIntegerProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex = nullptr);
    void FindFloatProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex = nullptr);
    void FindStringProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex = nullptr);
    void FindBytesProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex = nullptr);

    uint64_t GetIntegerProperty(const char* name);
    // The value is cut to the property's width.
    void SetIntegerProperty(const char* name, uint64_t value);
    float GetFloatProperty(const char* name);
    void SetFloatProperty(const char* name, float value);
    // The container keeps the text.
    const char* GetStringProperty(const char* name);
    void SetStringProperty(const char* name, const char* value);
    // A new copy (MP4Free) and its size.
    void GetBytesProperty(const char* name, uint8_t** ppValue, uint32_t* pValueSize);
    void SetBytesProperty(const char* name, const uint8_t* pValue, uint32_t valueSize);

    uint32_t GetNumberOfProperties() const { return static_cast<uint32_t>(m_pProperties.size()); }

protected:
    // Position 0 is the first property added: derived records address their
    // fields by position, so the order of addition is the byte order.
    std::vector<std::unique_ptr<MP4Property>> m_pProperties;
};

}  // namespace impl
}  // namespace mp4lib
