/*
 * Keeps the stream's position in step with the bytes delivered, so back-to-back reads need no
 * seek.
 */
#include "directory/file_reader.h"

namespace tifsrc {

bool FileReader::seek(uint32_t offset) {
    if (positionKnown && position == offset) return true;
    // After a refusal, even the same offset is sought again.
    positionKnown = stream->seek(stream, offset, 0) != 0;
    position = offset;
    return positionKnown;
}

int32_t FileReader::read(void *buffer, int32_t n) {
    if (n <= 0) return 0;
    int32_t got = stream->read(stream, buffer, n);
    if (got < 0) got = 0;
    if (got > n) got = n;
    position += uint64_t(got);
    return got;
}

} // namespace tifsrc
