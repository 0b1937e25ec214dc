// The property container (see mp4container.h).
#include "mp4container.h"

#include "impl.h"

namespace mp4lib {
namespace impl {

// Holds an ordered list of properties and gives access to them as a whole or by name. Read, Write
// and Dump walk the list in the order of addition, so that order is the byte layout. By-name
// access goes through FindProperty, which picks the property and a value index; findTyped adds the
// check of its kind, and found casts the result for the getters and setters. Failures surface as
// exceptions, so a getter or setter touches a value only after both checks have passed.
MP4Container::~MP4Container() = default;

void MP4Container::AddProperty(MP4Property* pProperty) {
    // Checked before storing, because the loops below dereference the entries without a null test.
    ASSERT(pProperty);
    m_pProperties.emplace_back(pProperty);
}

void MP4Container::Read(MP4File& file) {
    for (auto& property : m_pProperties) property->Read(file, 0);
}

void MP4Container::Write(MP4File& file) {
    const size_t numProperties = m_pProperties.size();
    // The warning's text is the condition itself, so renaming this local would change what is
    // logged.
    WARNING(numProperties == 0);
    for (auto& property : m_pProperties) property->Write(file, 0);
}

void MP4Container::Dump(uint8_t indent, bool dumpImplicits) {
    for (auto& property : m_pProperties) property->Dump(indent, dumpImplicits, 0);
}

bool MP4Container::FindProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex) {
    if (pIndex) *pIndex = 0;
    for (auto& property : m_pProperties) {
        // The search stops at the first match, so a later property that answers to the same name
        // can't be reached by name.
        if (property->FindProperty(name, ppProperty, pIndex)) return true;
    }
    return false;
}

namespace {

// The look-up all typed finders share: found, and of an accepted kind.
template <typename Accepts>
void findTyped(MP4Container& container, const char* name, MP4Property** ppProperty, uint32_t* pIndex, Accepts accepts) {
    if (!container.FindProperty(name, ppProperty, pIndex)) THROW_EXCEPTION("no such property");
    // By now the caller's pointer is already set, so after a type mismatch it holds the property
    // of the wrong kind.
    if (!accepts((*ppProperty)->GetType())) THROW_EXCEPTION("type mismatch");
}

}  // namespace

void MP4Container::FindIntegerProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex) {
    // Relies on the order of the enum: the integer widths and bit fields must stay at or below
    // Integer64Property, and other kinds above it.
    findTyped(*this, name, ppProperty, pIndex, [](MP4PropertyType t) { return t <= Integer64Property; });
}

void MP4Container::FindFloatProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex) {
    findTyped(*this, name, ppProperty, pIndex, [](MP4PropertyType t) { return t == Float32Property; });
}

void MP4Container::FindStringProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex) {
    findTyped(*this, name, ppProperty, pIndex, [](MP4PropertyType t) { return t == StringProperty; });
}

void MP4Container::FindBytesProperty(const char* name, MP4Property** ppProperty, uint32_t* pIndex) {
    findTyped(*this, name, ppProperty, pIndex, [](MP4PropertyType t) { return t == BytesProperty; });
}

namespace {

// The property a typed finder found, as its kind, and the value index.
template <typename P>
P* found(MP4Container& container, void (MP4Container::*finder)(const char*, MP4Property**, uint32_t*), const char* name,
         uint32_t& index) {
    MP4Property* property = nullptr;
    (container.*finder)(name, &property, &index);
    // The cast is unchecked; it holds because the finder has thrown for another kind. P must
    // therefore match the finder passed in.
    return static_cast<P*>(property);
}

}  // namespace

uint64_t MP4Container::GetIntegerProperty(const char* name) {
    uint32_t i = 0;
    // Needs the C++17 evaluation order: found runs first and sets i, and only then is i read as
    // the argument of GetValue. The accessors below rely on the same.
    return found<MP4IntegerProperty>(*this, &MP4Container::FindIntegerProperty, name, i)->GetValue(i);
}

void MP4Container::SetIntegerProperty(const char* name, uint64_t value) {
    uint32_t i = 0;
    found<MP4IntegerProperty>(*this, &MP4Container::FindIntegerProperty, name, i)->SetValue(value, i);
}

float MP4Container::GetFloatProperty(const char* name) {
    uint32_t i = 0;
    return found<MP4Float32Property>(*this, &MP4Container::FindFloatProperty, name, i)->GetValue(i);
}

void MP4Container::SetFloatProperty(const char* name, float value) {
    uint32_t i = 0;
    found<MP4Float32Property>(*this, &MP4Container::FindFloatProperty, name, i)->SetValue(value, i);
}

const char* MP4Container::GetStringProperty(const char* name) {
    uint32_t i = 0;
    return found<MP4StringProperty>(*this, &MP4Container::FindStringProperty, name, i)->GetValue(i);
}

void MP4Container::SetStringProperty(const char* name, const char* value) {
    uint32_t i = 0;
    found<MP4StringProperty>(*this, &MP4Container::FindStringProperty, name, i)->SetValue(value, i);
}

void MP4Container::GetBytesProperty(const char* name, uint8_t** ppValue, uint32_t* pValueSize) {
    uint32_t i = 0;
    found<MP4BytesProperty>(*this, &MP4Container::FindBytesProperty, name, i)->GetValue(ppValue, pValueSize, i);
}

void MP4Container::SetBytesProperty(const char* name, const uint8_t* pValue, uint32_t valueSize) {
    uint32_t i = 0;
    found<MP4BytesProperty>(*this, &MP4Container::FindBytesProperty, name, i)->SetValue(pValue, valueSize, i);
}

}  // namespace impl
}  // namespace mp4lib
