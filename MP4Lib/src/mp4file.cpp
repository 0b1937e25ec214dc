#include "impl.h"

namespace mp4lib {
namespace impl {

// ---- Lifecycle ----------------------------------------------------------------

MP4File::MP4File() {}

MP4File::~MP4File() {
    delete m_file;
    if (m_memoryBufferOwned)
        MP4Free(m_memoryBuffer);
}

const char* MP4File::GetFilename() {
    return m_file ? m_file->name.c_str() : "";
}

void MP4File::AttachFile(platform::io::File* file) {
    if (file == m_file)
        return;
    delete m_file;
    m_file = file;
}

platform::io::File* MP4File::DetachFile() {
    platform::io::File* file = m_file;
    m_file = nullptr;
    return file;
}

}  // namespace impl
}  // namespace mp4lib
