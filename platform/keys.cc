/*
 * Maps X key symbols to virtual keys and back. Function keys and digits are handled as ranges,
 * letters are folded to upper case, and the remaining keys are looked up in kKeys.
 */
#include "platform/keys.h"

namespace platform {
namespace {

// X key symbols are stable protocol numbers (X11/keysymdef.h).
struct KeyPair {
  uint32_t keysym;
  unsigned vk;
};
// Several key symbols map to one virtual key, so the reverse lookup returns the symbol of the
// first matching entry.
constexpr KeyPair kKeys[] = {
    {0xFF08, kVkBack},    {0xFF09, kVkTab},    {0xFF0D, kVkReturn}, {0xFF8D, kVkReturn},
    {0xFF13, kVkPause},   {0xFF1B, kVkEscape}, {0x0020, kVkSpace},  {0xFF55, kVkPrior},
    {0xFF56, kVkNext},    {0xFF57, kVkEnd},    {0xFF50, kVkHome},   {0xFF51, kVkLeft},
    {0xFF52, kVkUp},      {0xFF53, kVkRight},  {0xFF54, kVkDown},   {0xFF63, kVkInsert},
    {0xFFFF, kVkDelete},  {0xFFE1, kVkShift},  {0xFFE2, kVkShift},  {0xFFE3, kVkControl},
    {0xFFE4, kVkControl}, {0xFFE9, kVkMenu},   {0xFFEA, kVkMenu},   {0xFE03, kVkMenu},
    {0xFF95, kVkHome},    {0xFF9C, kVkEnd},
};
constexpr uint32_t kXkF1 = 0xFFBE;

}  // namespace

unsigned VirtualKeyFromKeysym(uint32_t keysym) {
  // The 24 function keys map in order: kXkF1 + 4 gives kVkF1 + 4, which is kVkF5.
  if (keysym >= kXkF1 && keysym < kXkF1 + 24) return kVkF1 + (keysym - kXkF1);
  if (keysym >= '0' && keysym <= '9') return keysym;
  if (keysym >= 'A' && keysym <= 'Z') return keysym;
  // Lower-case letters fold to the capital's code, so 'a' gives 'A'. The reverse mapping always
  // yields the upper-case symbol.
  if (keysym >= 'a' && keysym <= 'z') return keysym - 'a' + 'A';
  for (const KeyPair& k : kKeys) {
    if (k.keysym == keysym) return k.vk;
  }
  return 0;
}

uint32_t KeysymFromVirtualKey(unsigned vk) {
  if (vk >= kVkF1 && vk < kVkF1 + 24) return kXkF1 + (vk - kVkF1);
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return vk;
  for (const KeyPair& k : kKeys) {
    if (k.vk == vk) return k.keysym;
  }
  return 0;
}

}  // namespace platform
