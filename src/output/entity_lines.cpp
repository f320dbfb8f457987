/*
 * Maps a text record's codes to the keyword and class marker that buildTextEntity copies into its
 * two lines.
 */
#include "output/entity_lines.hpp"

namespace figconv {

TextKind textKind(const TextRecord& record) {
  switch (record.kindCode()) {
    case 0x20: return {"ch ", "z4"};
    case 0x40: return {"cs ", "z3"};
    case 0x41: return {"cr ", "z3"};
    case 0x42: return {"co ", "z3"};
    case 0x44: return {"cp ", "z3"};
    case 0x50: return {"ct ", "z3"};
    case 0x80: return {"c2 ", "z2"};
    // The sub code counts only under this kind: sub code 0x42 gives "ck " with z2, whereas kind
    // 0x42 gives "co " with z3.
    case 0x00:
      switch (record.subCode()) {
        case 0x22: return {"cv ", "z2"};
        case 0x82: return {"cz ", "z2"};
        case 0x42: return {"ck ", "z2"};
        default: return {"ch ", "z2"};
      }
    default: return {"ch ", "z2"};
  }
}

}  // namespace figconv
