// 'rtp ', the RTP hint sample entry or the movie's SDP text in 'hnti': MP4RtpAtom, declared in
// atoms_visual.h.
#include "impl.h"

namespace mp4lib {
namespace impl {

namespace {

enum RtpForm { kRtpInStsd, kRtpInHnti, kRtpElsewhere };

RtpForm rtpFormFor(MP4Atom* pParentAtom) {
    const uint32_t parentId = ATOMID(pParentAtom->GetType());
    if (parentId == ATOMID("stsd")) return kRtpInStsd;
    if (parentId == ATOMID("hnti")) return kRtpInHnti;
    return kRtpElsewhere;
}

// SDP form: "descriptionFormat", "sdpText".
constexpr uint32_t kSdpText = 1;

}  // namespace

MP4RtpAtom::MP4RtpAtom(MP4File& file) : MP4Atom(file, "rtp ") {
    // The fields depend on the parent, known only once the box is read or
    // generated.
}

MP4RtpAtom::~MP4RtpAtom() {}

void MP4RtpAtom::AddPropertiesStsdType() {
    AddReserved(*this, "reserved1", 6);
    AddProperty(new MP4Integer16Property(*this, "dataReferenceIndex"));
    AddProperty(new MP4Integer16Property(*this, "hintTrackVersion"));
    AddProperty(new MP4Integer16Property(*this, "highestCompatibleVersion"));
    AddProperty(new MP4Integer32Property(*this, "maxPacketSize"));

    ExpectChildAtom("tims", true, true);
    ExpectChildAtom("tsro", false, true);
    ExpectChildAtom("snro", false, true);
}

void MP4RtpAtom::AddPropertiesHntiType() {
    MP4StringProperty* format = new MP4StringProperty(*this, "descriptionFormat");
    format->SetFixedLength(4);
    AddProperty(format);
    AddProperty(new MP4StringProperty(*this, "sdpText"));
}

void MP4RtpAtom::Generate() {
    ASSERT(m_pParentAtom);
    if (m_pProperties.Size() > 0) return;  // the form is fixed once

    switch (rtpFormFor(m_pParentAtom)) {
    case kRtpInStsd:
        AddPropertiesStsdType();
        GenerateStsdType();
        break;
    case kRtpInHnti:
        AddPropertiesHntiType();
        GenerateHntiType();
        break;
    case kRtpElsewhere:
        log.warningf("%s: \"%s\": rtp atom in unexpected context, can not generate", "Generate", m_File.GetFilename());
        break;
    }
}

void MP4RtpAtom::GenerateStsdType() {
    MP4Atom::Generate();                                                // creates 'tims'
    static_cast<MP4Integer16Property*>(m_pProperties[1])->SetValue(1);  // dataReferenceIndex
    static_cast<MP4Integer16Property*>(m_pProperties[2])->SetValue(1);  // hintTrackVersion
    static_cast<MP4Integer16Property*>(m_pProperties[3])->SetValue(1);  // highestCompatibleVersion
}

void MP4RtpAtom::GenerateHntiType() {
    MP4Atom::Generate();
    static_cast<MP4StringProperty*>(m_pProperties[0])->SetValue("sdp ");
}

void MP4RtpAtom::Read() {
    // The box reader sets the parent before it reads.
    ASSERT(m_pParentAtom);

    switch (rtpFormFor(m_pParentAtom)) {
    case kRtpInStsd:
        AddPropertiesStsdType();
        MP4Atom::Read();
        return;
    case kRtpInHnti:
        AddPropertiesHntiType();
        ReadHntiType();
        break;
    case kRtpElsewhere: log.verbose1f("rtp atom in unexpected context, can not read"); break;
    }
    Skip();
}

void MP4RtpAtom::ReadHntiType() {
    ReadProperties(0, 1);  // "descriptionFormat", not compared with "sdp "

    ReadTextToEnd(*static_cast<MP4StringProperty*>(m_pProperties[kSdpText]));
}

void MP4RtpAtom::Write() {
    if (m_pParentAtom && ATOMID(m_pParentAtom->GetType()) == ATOMID("hnti") && m_pProperties.Size() > kSdpText) {
        WriteHntiType();
        return;
    }
    MP4Atom::Write();
}

void MP4RtpAtom::WriteHntiType() {
    WriteWithUnterminatedText(*static_cast<MP4StringProperty*>(m_pProperties[kSdpText]));
}

}  // namespace impl
}  // namespace mp4lib
