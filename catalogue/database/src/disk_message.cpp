/*
 * Builds the text of a disk message and queues it as an event. PostDiskMessage picks a format by
 * number, FormatMessageText fills it in, and TDiskEventLog::Add receives the result. Values carry
 * their own kind, so a mismatch with the format is detected.
 */
#include "catalogue/disk_message.h"

#include "catalogue/disk_event_log.h"
#include "catalogue/program_texts.h"
#include "diagnostics/diag_bridge.h"

namespace korvane {

// Values are consumed in order: "%s: %d%%" with "C" and 5 gives "C: 5%".
std::string FormatMessageText(std::string_view format, std::initializer_list<DiskMessageArg> args) {
  std::string text;
  text.reserve(format.size() + 64);
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // A percent sign in last position has no conversion after it and is copied as it stands.
    if (c != '%' || i + 1 == format.size()) {
      text += c;
      continue;
    }
    const char conversion = format[i + 1];
    if (conversion == '%') {
      text += '%';
      ++i;
      continue;
    }
    const bool wantsText = conversion == 's';
    if ((conversion == 'd' || wantsText) && next != args.end() && next->isText() == wantsText) {
      text += wantsText ? std::string(next->text()) : std::to_string(next->number());
      ++next;
      ++i;
      continue;
    }
    DIAG_ASSERT_MSG(false, "FormatMessageText: a conversion without a value of its kind");
    // Only the percent sign is copied; the next pass adds the letter, so the conversion stays
    // visible and no value is used up.
    text += c;
  }
  DIAG_ASSERT_MSG(next == args.end(), "FormatMessageText: more values than conversions");
  return text;
}

std::string DiskMessageText(int message, std::initializer_list<DiskMessageArg> args) {
  // A number out of range yields empty text, and PostDiskMessage still queues the event with its
  // kind, code and value.
  if (message < 0 || message >= kDiskMessageCount) {
    DIAG_ASSERT_MSG(false, "DiskMessageText: no such disk message");
    return {};
  }
  return FormatMessageText(Texts().diskMessages[static_cast<size_t>(message)], args);
}

void PostDiskMessage(TDiskEventLog& log, int message, int32_t kind, int32_t code, intptr_t value,
                     std::initializer_list<DiskMessageArg> args) {
  log.Add(kind, code, value, DiskMessageText(message, args));
}

}  // namespace korvane
