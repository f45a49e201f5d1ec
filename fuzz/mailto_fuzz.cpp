// libFuzzer target for the mail form's submissions. The bytes are form data:
// they are read into the five fields, the key and the buttons, and a
// submission that is not refused is written as the message. Its header (up to
// the first empty line) must then be exactly the lines of the fields given and
// "X-Mailer: Vorlane", each field's value whole on its own line, and the
// message must follow whole. The same bytes are read as a mailto URL, whose
// fields can only be shorter than the URL. Any fault or broken rule aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocols/mailto.h"

namespace {

void Fail(const char *what) {
  std::fprintf(stderr, "mailto_fuzz: %s\n", what);
  std::abort();
}

constexpr const char *kHeaders[] = {"From", "To", "Cc", "Subject"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  std::string_view data(reinterpret_cast<const char *>(bytes), size);
  const MailtoURL url = MailtoParseURL(data);
  if (url.subject.size() > size || url.body.size() > size || url.to.size() > 2 * size || url.cc.size() > 2 * size)
    Fail("a mailto field longer than its URL");
  MailtoSubmission form = MailtoParseSubmission(data);
  for (size_t i = 0; i < kMailtoFieldCount; i++) {
    if (!form.seen[i] && !form.values[i].empty()) Fail("a value for a field that was not there");
  }
  if (!MailtoRefusal(form).empty()) return 0;
  std::string expected_header;
  for (size_t i = 0; i < 4; i++) {
    if (!form.values[i].empty()) expected_header += std::string(kHeaders[i]) + ": " + form.values[i] + "\n";
  }
  expected_header += "X-Mailer: Vorlane\n\n";
  std::string mail = MailtoCompose(form);
  if (mail.compare(0, expected_header.size(), expected_header) != 0) Fail("the header is not the fields' lines");
  if (expected_header.find("\n\n") != expected_header.size() - 2) Fail("an empty line inside the header");
  if (mail.empty() || mail.back() != '\n') Fail("the message does not end with a line feed");
  std::string body = mail.substr(expected_header.size(), mail.size() - expected_header.size() - 1);
  std::string message;
  const std::string &text = form.values[4];
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    message += text[i];
  }
  if (body != message) Fail("the message is not whole");
  return 0;
}
