// Archives from readable descriptions, for tests: LHA archives of header
// levels 0, 1 and 2 with stored (-lh0-) members, ZIP archives with stored
// members whose names go in as bytes, with or without the UTF-8 flag, so
// that a name can be code page 932 as the old systems wrote it, and plain
// ustar archives.
// The builder computes the checksums and CRCs that the formats carry; a
// member can ask for a wrong one, or for a method or flag, to show a fault.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace figtest {

struct LhaMember {
  LhaMember(std::string name_, std::string data_, int level_ = 0)
      : name(std::move(name_)), data(std::move(data_)), level(level_) {}
  std::string name;  // the name's bytes ("\" or "/" between folders at levels 0 and 1)
  std::string data;
  int level = 0;                    // the header level, 0 to 2
  std::string method = "-lh0-";     // stored; "-lhd-" a folder
  std::string folder;               // level 2: the folder's bytes, "\xFF" between its names
  bool wrongCrc = false;            // the data's CRC-16 one off
  std::uint32_t time = 0x00210000;  // levels 0 and 1: DOS date and time; level 2: Unix seconds
};

// The members in order, then the archive's end (a 0 byte).
std::vector<std::uint8_t> buildLha(const std::vector<LhaMember>& members);

struct ZipMember {
  ZipMember(std::string name_, std::string data_, bool utf8Flag_ = false)
      : name(std::move(name_)), data(std::move(data_)), utf8Flag(utf8Flag_) {}
  std::string name;  // the name's bytes
  std::string data;
  bool utf8Flag = false;   // general-purpose bit 11: the name is UTF-8
  bool encrypted = false;  // bit 0: the data are encrypted (here they are not)
  bool wrongCrc = false;   // the CRC-32 one off
};

// Local headers and data, the central directory and its end.
std::vector<std::uint8_t> buildZip(const std::vector<ZipMember>& members);

struct TarMember {
  TarMember(std::string name_, std::string data_, char type_ = '0')
      : name(std::move(name_)), data(std::move(data_)), type(type_) {}
  std::string name;  // at most 100 bytes
  std::string data;
  char type = '0';   // '0' a file, '5' a folder, '2' a link, '1' a hard link, '3' a device
  std::string link;  // a link's target
};

// ustar headers (their checksums computed), each member's data padded to
// 512 bytes, and the two empty blocks of the end.
std::vector<std::uint8_t> buildTar(const std::vector<TarMember>& members);

// CRC-16 of LHA (polynomial 0xA001, reflected, from 0) and CRC-32 of ZIP.
std::uint16_t crc16(const std::string& bytes);
std::uint32_t crc32(const std::string& bytes);

}  // namespace figtest
