// A C++ user of the installed library: round trip and version. Exits 0 on success.
#include <bwts.h>

#include <cstdio>
#include <string>
#include <vector>

int main() {
  const std::string plain = "abracadabra";
  // out is sized to the input before the call because the library writes n bytes through &out[0],
  // and work gives one int32_t per input byte.
  std::string out(plain.size(), '\0');
  std::vector<int32_t> work(plain.size());
  const auto n = static_cast<int32_t>(plain.size());
  bool ok = bwts_forward(reinterpret_cast<const uint8_t *>(plain.data()),
                         reinterpret_cast<uint8_t *>(&out[0]), work.data(), n) == BWTS_OK &&
            out == "ardrcaaaabb";
  // The inverse reads and writes the same buffer, turning "ardrcaaaabb" back into plain in place
  // while reusing the same work array.
  ok = ok && bwts_inverse(reinterpret_cast<const uint8_t *>(out.data()),
                          reinterpret_cast<uint8_t *>(&out[0]), work.data(), n) == BWTS_OK &&
       out == plain && std::string(bwts_version()) == BWTS_VERSION_STRING;
  if (!ok) std::fprintf(stderr, "consumer.cpp: wrong result\n");
  return ok ? 0 : 1;
}
