#include "tls/pin_object.h"

#include <fcntl.h>
#include <pk11pub.h>

#include <map>
#include <string>

#include "base/secret.h"
#include "base/text.h"
#include "platform/mapped_file.h"

using namespace drovane;

struct SVRCOREFilePinObj {
 public:
  explicit SVRCOREFilePinObj(std::string_view file) {
    constexpr std::string_view kSeparator = ": ";
    for (const std::string_view line : split(file, '\n')) {
      const size_t end_of_token = line.find(kSeparator);
      if (end_of_token == std::string_view::npos) continue;
      passwords_.emplace(line.substr(0, end_of_token), line.substr(end_of_token + kSeparator.size()));
    }
  }

  const char* password_of(const char* token) const {
    const auto found = passwords_.find(token);
    return found == passwords_.end() ? nullptr : found->second.c_str();
  }

 private:
  std::map<std::string, Secret> passwords_;
};

namespace drovane::tls {
namespace {

const SVRCOREFilePinObj* gpin = nullptr;

char* supply_password(PK11SlotInfo* slot, PRBool retry, void* password) noexcept {
  if (!password && gpin) password = const_cast<char*>(gpin->password_of(PK11_GetTokenName(slot)));
  return qv_myPasswd(slot, retry, password);
}

}  // namespace

void SVRCORE_SetPinObj(const SVRCOREFilePinObj* pin) {
  gpin = pin;
  PK11_SetPasswordFunc(supply_password);
}

}  // namespace drovane::tls

int SVRCORE_CreateFilePinObj(SVRCOREFilePinObj** pin, const char* path) noexcept {
  // Mapped, so that no buffer is left holding a copy of the passwords.
  const MappedFile file(map_open(path, MAP_WHOLE_FILE, O_RDONLY, 0));
  *pin = file ? std::make_unique<SVRCOREFilePinObj>(std::string_view(file->base, file->length)).release()
              : nullptr;
  return *pin ? 0 : -1;
}

void SVRCORE_DestroyFilePinObj(SVRCOREFilePinObj* pin) noexcept {
  if (tls::gpin == pin) tls::gpin = nullptr;
  delete pin;
}

char* qv_myPasswd(PK11SlotInfo* /*slot*/, PRBool retry, void* password) noexcept {
  // NSS asks again for as long as it gets a wrong answer.
  return retry || !password ? nullptr : PORT_Strdup(static_cast<const char*>(password));
}
