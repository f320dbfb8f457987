/*
 * Builds LHA, ZIP and tar archives in memory, byte by byte, from lists of members, and returns
 * each as a vector of bytes. The put functions append numbers to a buffer with the low byte first,
 * and the LHA and ZIP builders rest on them; tar writes its numbers as octal text into a block of
 * fixed size. Member data goes in as given, without compression, in the order of the list. A size
 * too large for its field throws std::runtime_error, so a builder that fails returns no partial
 * archive.
 */
#include "archive_builder.hpp"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace figtest {

namespace {

void put8(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}
// Low byte first: 0x1234 becomes 34 12. Bits above the sixteenth are dropped silently, so lengths
// go through size16 before they get here.
void put16(std::vector<std::uint8_t>& out, unsigned value) {
  put8(out, value);
  put8(out, value >> 8);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}
void putBytes(std::vector<std::uint8_t>& out, const std::string& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
unsigned size16(std::size_t size) {
  if (size > 0xFFFF) throw std::runtime_error("archive_builder: a field too large");
  return static_cast<unsigned>(size);
}
std::uint32_t size32(std::size_t size) {
  if (size > 0xFFFFFFFFu) throw std::runtime_error("archive_builder: a member too large");
  return static_cast<std::uint32_t>(size);
}

// One LHA header: the base header of its level, its extended headers and
// its data.
void putLhaMember(std::vector<std::uint8_t>& out, const LhaMember& member) {
  // The fields after the method have fixed positions, so a method of another length would shift
  // them all.
  if (member.method.size() != 5) throw std::runtime_error("archive_builder: a method of 5 bytes");
  unsigned crc = crc16(member.data);
  if (member.wrongCrc) crc ^= 1;
  const std::uint32_t size = size32(member.data.size());
  std::vector<std::uint8_t> header;
  if (member.level == 0 || member.level == 1) {
    // Size and checksum (filled in below), method, sizes, DOS time,
    // attribute, level, name, CRC; level 1 adds the system (MS-DOS) and the
    // size of the first extended header (none).
    put16(header, 0);
    putBytes(header, member.method);
    put32(header, size);  // level 1: the data and the extended headers after the base header
    // Both sizes are the same because the data is written as given, whatever the method says.
    put32(header, size);
    put32(header, member.time);
    put8(header, 0x20);
    put8(header, static_cast<unsigned>(member.level));
    if (member.name.size() > 0xFF) throw std::runtime_error("archive_builder: a name too long");
    put8(header, static_cast<unsigned>(member.name.size()));
    putBytes(header, member.name);
    put16(header, crc);
    if (member.level == 1) {
      put8(header, 'M');
      put16(header, 0);
    }
    // The size and checksum bytes count neither themselves nor each other, hence the 2 taken off
    // and the sum starting at index 2. The count must fit one byte, which limits the name more
    // tightly than the check above: level 0 counts 22 bytes besides the name, so 233 bytes is the
    // longest name, and level 1 counts 25, so 230.
    const std::size_t counted = header.size() - 2;
    if (counted > 0xFF) throw std::runtime_error("archive_builder: a level 0/1 header too long");
    header[0] = static_cast<std::uint8_t>(counted);
    unsigned sum = 0;
    for (std::size_t i = 2; i < header.size(); ++i) sum += header[i];
    header[1] = static_cast<std::uint8_t>(sum & 0xFF);
  } else if (member.level == 2) {
    // Total header size (filled in below), method, sizes, Unix time,
    // reserved, level, CRC, system, then extended headers, each its size
    // (itself included), type and data: 0x01 the file's name, 0x02 its
    // folder; a size of 0 ends them.
    put16(header, 0);
    putBytes(header, member.method);
    put32(header, size);
    put32(header, size);
    put32(header, member.time);
    put8(header, 0x20);
    put8(header, 2);
    put16(header, crc);
    put8(header, 'M');
    const auto extended = [&header](unsigned type, const std::string& bytes) {
      put16(header, size16(bytes.size() + 3));
      put8(header, type);
      putBytes(header, bytes);
    };
    // 0x00: the header's CRC-16, taken over the whole header with this
    // field 0.
    extended(0x00, std::string(2, '\0'));
    // Noted now, while the two zero bytes are still the last ones; the headers appended next would
    // move the end. The fixed part takes 24 bytes and this extended header 5, so crcAt is 27.
    const std::size_t crcAt = header.size() - 2;
    extended(0x01, member.name);
    if (!member.folder.empty()) extended(0x02, member.folder);
    put16(header, 0);
    const unsigned total = size16(header.size());
    header[0] = static_cast<std::uint8_t>(total & 0xFF);
    header[1] = static_cast<std::uint8_t>(total >> 8);
    // Taken last, since it covers the total size and the closing zero size as well; any change to
    // the header after this would make it wrong.
    const unsigned headerCrc = crc16(std::string(header.begin(), header.end()));
    header[crcAt] = static_cast<std::uint8_t>(headerCrc & 0xFF);
    header[crcAt + 1] = static_cast<std::uint8_t>(headerCrc >> 8);
  } else {
    throw std::runtime_error("archive_builder: LHA header levels are 0, 1 and 2");
  }
  out.insert(out.end(), header.begin(), header.end());
  putBytes(out, member.data);
}

}  // namespace

// Bitwise CRC with the low bit first, starting from 0, so empty input gives 0. The cast to
// unsigned char keeps bytes from 0x80 up from being sign-extended into the higher bits, which
// would then shift down into the result.
std::uint16_t crc16(const std::string& bytes) {
  unsigned crc = 0;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return static_cast<std::uint16_t>(crc);
}

// The same loop as crc16 with a 32-bit polynomial, but starting from all ones and inverted at the
// end; empty input gives 0 here too.
std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

std::vector<std::uint8_t> buildLha(const std::vector<LhaMember>& members) {
  std::vector<std::uint8_t> out;
  for (const LhaMember& member : members) putLhaMember(out, member);
  // A header size of 0 ends the archive, so an empty list gives this single byte.
  put8(out, 0);
  return out;
}

std::vector<std::uint8_t> buildZip(const std::vector<ZipMember>& members) {
  constexpr unsigned Version = 20;
  constexpr unsigned DosTime = 0;
  constexpr unsigned DosDate = 0x21;  // 1980-01-01
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> directory;
  for (const ZipMember& member : members) {
    // The encrypted flag only marks the member; its data is still written in the clear.
    const unsigned flags = (member.encrypted ? 0x0001u : 0u) | (member.utf8Flag ? 0x0800u : 0u);
    std::uint32_t crc = crc32(member.data);
    if (member.wrongCrc) crc ^= 1;
    const std::uint32_t size = size32(member.data.size());
    // Taken before the local header is written, because the directory entry must point at its
    // start. With a first member named "a" holding 3 bytes, the second one's offset is 30 + 1 + 3
    // = 34.
    const std::uint32_t offset = size32(out.size());
    const unsigned nameSize = size16(member.name.size());
    // The fields that the local header and the central directory share.
    const auto common = [&](std::vector<std::uint8_t>& to) {
      put16(to, Version);
      put16(to, flags);
      put16(to, 0);  // stored
      put16(to, DosTime);
      put16(to, DosDate);
      put32(to, crc);
      put32(to, size);
      put32(to, size);
      put16(to, nameSize);
      put16(to, 0);  // no extra field
    };
    put32(out, 0x04034B50);
    common(out);
    putBytes(out, member.name);
    putBytes(out, member.data);

    put32(directory, 0x02014B50);
    put16(directory, Version);  // made by: MS-DOS
    common(directory);
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    putBytes(directory, member.name);
  }
  // The directory is gathered apart and appended only once all members are out, so its offset is
  // the size reached here. With no members, the 22 bytes of the end record are the whole archive.
  const std::uint32_t directoryOffset = size32(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  put32(out, 0x06054B50);
  put16(out, 0);
  put16(out, 0);
  put16(out, size16(members.size()));
  put16(out, size16(members.size()));
  put32(out, size32(directory.size()));
  put32(out, directoryOffset);
  put16(out, 0);
  return out;
}

std::vector<std::uint8_t> buildTar(const std::vector<TarMember>& members) {
  constexpr std::size_t Block = 512;
  std::vector<std::uint8_t> out;
  for (const TarMember& member : members) {
    if (member.name.size() > 100 || member.link.size() > 100) {
      throw std::runtime_error("archive_builder: a tar name of over 100 bytes");
    }
    // Starts as zeros, so shorter texts end in NULs; a name of exactly 100 bytes fills its field
    // and has none.
    std::vector<std::uint8_t> header(Block, 0);
    const auto field = [&header](std::size_t at, const std::string& bytes) {
      std::copy(bytes.begin(), bytes.end(), header.begin() + static_cast<std::ptrdiff_t>(at));
    };
    // A number in octal, as many digits as the field holds less its NUL.
    const auto octal = [&field](std::size_t at, std::size_t width, std::uint64_t value) {
      std::string digits(width - 1, '0');
      // Fills from the last digit backwards: width 8 and value 0644 give "0000644". Digits that do
      // not fit are lost at the front.
      for (std::size_t i = width - 1; i-- > 0; value >>= 3) {
        digits[i] = static_cast<char>('0' + (value & 7));
      }
      field(at, digits);
    };
    field(0, member.name);
    octal(100, 8, member.type == '5' ? 0755 : 0644);
    octal(108, 8, 0);
    octal(116, 8, 0);
    // Only type '0' carries data; for other types the size is 0 and the data is left out below,
    // and the two must agree for the next header to be found.
    octal(124, 12, member.type == '0' ? member.data.size() : 0);
    octal(136, 12, 0);
    header[156] = static_cast<std::uint8_t>(member.type);
    field(157, member.link);
    // The literal is split so that the NUL and the digits after it are not read as one octal
    // escape, and the length is given because the string would otherwise end at the NUL.
    field(257, std::string("ustar\0"
                           "00",
                           8));
    // The checksum is summed with its own field as spaces and after all other fields are set. Its
    // six digits then replace the first six spaces, and the last two stay.
    field(148, std::string(8, ' '));
    unsigned sum = 0;
    for (const std::uint8_t byte : header) sum += byte;
    octal(148, 7, sum);
    out.insert(out.end(), header.begin(), header.end());
    if (member.type == '0') {
      putBytes(out, member.data);
      // Pads the data to a whole block: a first member of 3 bytes takes out from 515 to 1024.
      // Empty data adds nothing, as out already ends on a block.
      out.resize((out.size() + Block - 1) / Block * Block, 0);
    }
  }
  // Two zero blocks end the archive, so an empty list gives 1024 bytes.
  out.resize(out.size() + 2 * Block, 0);
  return out;
}

}  // namespace figtest
