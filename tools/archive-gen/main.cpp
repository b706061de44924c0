// archive-gen: writes archive fragment files and whole archive disks for
// tests and the demo.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calendar.h"
#include "disk_writer.h"
#include "fragment_builder.h"
#include "layout_writer.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  archive-gen file --out FILE.frg [options]\n"
    "      writes one fragment file\n"
    "  archive-gen disk --out DIR [options] [--cameras N] [--days N] [--fragments N] [--broken]\n"
    "      writes DIR/Korvane/events/YYYY_MM_DD/TTTT/\"YYYY MM DD  HHh MMm SSs   camera TTTT.frg\"\n"
    "      for N cameras (1001, 1002, ...) over N days, N fragments a camera and day with gaps;\n"
    "      --broken damages the last fragment of each camera and day\n"
    "  archive-gen layout --out DIR [--paths P1,P2] [--tab-channels T1,T2] [--days N] [--fragments N]\n"
    "                     [--every SECONDS] [--size BYTES] [--start 'YYYY-MM-DD HH:MM:SS'] [--same-names]\n"
    "      writes empty (sparse) fragment files of SIZE bytes under DIR/P/events/YYYY_MM_DD/TTTT/\n"
    "      for each day, TabChannel and archive path (default Korvane), N a day every SECONDS\n"
    "      (default 600) from the start's time of day (default 2014-05-21 08:00:00); the paths\n"
    "      take turns unless --same-names gives every path the same names\n"
    "  archive-gen damages\n"
    "      lists the damage names\n"
    "\n"
    "options:\n"
    "  --version 0|1|2|3      file format version (default 3)\n"
    "  --frames N             video frames, fields counted one by one (default 25)\n"
    "  --type T               jpeg | jpeg-colour | raw | uyvy | h264 | wavelet | wavelet-colour | opaque\n"
    "                         (default jpeg)\n"
    "  --width W --height H   picture size (default 176 x 144; a field is half as high)\n"
    "  --fields               pictures as two fields 20 ms apart (Odd 0, then 1)\n"
    "  --interval MS          time between pictures (default 40)\n"
    "  --fps N                N pictures a second in place of --interval, stored at\n"
    "                         their exact times (15: every 66.667 ms; version 3)\n"
    "  --gop N                H.264 key frame interval, at least 1 (default 25)\n"
    "  --camera-like          H.264 as a camera codes it: the picture with sensor noise, coded\n"
    "                         with CABAC and the deblocking filter (default: a clean picture\n"
    "                         coded the quickest way)\n"
    "  --parameter-sets-once  H.264 sequence and picture parameter sets only in the first key\n"
    "                         frame (default: in every key frame)\n"
    "  --start-in-group N     the H.264 file starts N frames (0 to gop - 1) into a group of\n"
    "                         pictures, its first frames without a key frame before them\n"
    "  --pps-once             the H.264 picture parameter set only in the first key frame\n"
    "                         (of each stream), the sequence set in every key frame\n"
    "  --change-at N          the camera's settings change at frame N: a new H.264 stream\n"
    "                         starts there with a key frame and sets of the same ids (with\n"
    "                         --parameter-sets-once: sets in frames 0 and N only), with\n"
    "  --change-size WxH        the picture size from frame N on, and/or\n"
    "  --change-to-cabac        CAVLC up to frame N, CABAC from it\n"
    "  --stray-set short-pps|large-sps   the first key frame also carries a picture set\n"
    "                         cut to 68 80 after its sets, or a 65,530-byte sequence set of\n"
    "                         id 1 (its fields, then filler) before them\n"
    "  --sound                sound blocks (version 3), 8000 Hz, 200 ms each: a tone of\n"
    "                         300 Hz + 20 Hz x (camera mod 100), 16-bit PCM unless --sound-kind\n"
    "  --sound-kind K         pcm | ima-adpcm | mulaw | alaw | g726-16 | g726-24 | g726-32\n"
    "                         (kbit/s); implies --sound\n"
    "  --text                 a text record every second (version 3)\n"
    "  --start 'YYYY-MM-DD HH:MM:SS'  local time of the first frame (default 2024-03-15 12:00:00)\n"
    "  --camera TTTT          TabChannel drawn into every picture (default 1001)\n"
    "  --name TEXT            camera name in the file header (default \"Камера 1\")\n"
    "  --file-date midnight|first|none   file date: midnight of the first frame's day,\n"
    "                         the first record's date and time (version 3), or none\n"
    "                         (0) (default midnight)\n"
    "  --opaque-size N        data bytes of an opaque frame (default 2048)\n"
    "  --seed N               seed of the content (default 1)\n"
    "  --damage NAME          break the file (see 'archive-gen damages')\n"
    "\n"
    "Every picture carries a block code of its camera and time (ms since 1899-12-30)\n"
    "at its top left; tests read it back to tell which frame a window shows.\n";

bool ParseKind(const std::string& text, archive_gen::FrameKind* kind) {
  using archive_gen::FrameKind;
  static const struct {
    const char* name;
    FrameKind kind;
  } kKinds[] = {{"jpeg", FrameKind::JpegGrey}, {"jpeg-colour", FrameKind::JpegColour}, {"raw", FrameKind::RawGrey},
                {"uyvy", FrameKind::RawUyvy},  {"h264", FrameKind::H264},              {"opaque", FrameKind::Opaque},
                {"wavelet", FrameKind::WaveletGrey}, {"wavelet-colour", FrameKind::WaveletColour}};
  for (const auto& k : kKinds) {
    if (text == k.name) {
      *kind = k.kind;
      return true;
    }
  }
  return false;
}

bool ParseSoundKind(const std::string& text, archive_gen::FragmentSpec* spec) {
  using archive_gen::SoundKind;
  static const struct {
    const char* name;
    SoundKind kind;
    int g726Bits;
  } kSoundKinds[] = {{"pcm", SoundKind::Pcm, 4},   {"ima-adpcm", SoundKind::ImaAdpcm, 4}, {"mulaw", SoundKind::MuLaw, 4},
                     {"alaw", SoundKind::ALaw, 4}, {"g726-16", SoundKind::G726, 2},       {"g726-24", SoundKind::G726, 3},
                     {"g726-32", SoundKind::G726, 4}};
  for (const auto& k : kSoundKinds) {
    if (text == k.name) {
      spec->sound = true;
      spec->soundKind = k.kind;
      spec->g726Bits = k.g726Bits;
      return true;
    }
  }
  return false;
}

bool ParseDamage(const std::string& text, archive_gen::Damage* damage) {
  for (auto d : archive_gen::AllDamages()) {
    if (text == archive_gen::DamageName(d)) {
      *damage = d;
      return true;
    }
  }
  return false;
}

// "a,b,c" as its items; empty items are dropped.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t from = 0;
  while (from <= text.size()) {
    const size_t comma = std::min(text.find(',', from), text.size());
    if (comma > from) items.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  return items;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "archive-gen: %s\n", message.c_str());
  return 2;
}

// archive-gen layout: sparse fragment files in the recorder's layout.
int WriteLayoutCommand(int argc, char** argv) {
  archive_gen::LayoutSpec spec;
  std::string out;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--same-names") {
      spec.sameNamesOnEveryPath = true;
      continue;
    }
    if (i + 1 >= argc) return Fail("missing value after " + option);
    const std::string text = argv[++i];
    char* end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    const bool isNumber = end != text.c_str() && *end == '\0' && number >= 0;
    if (option == "--out") {
      out = text;
    } else if (option == "--paths") {
      spec.archivePaths = SplitList(text);
    } else if (option == "--tab-channels") {
      spec.cameras.clear();
      for (const std::string& item : SplitList(text)) {
        const long camera = std::strtol(item.c_str(), &end, 10);
        if (*end != '\0' || camera < 0 || camera > 9999) return Fail("bad TabChannel " + item);
        spec.cameras.push_back(static_cast<int>(camera));
      }
    } else if (option == "--start") {
      const auto ms = archive_gen::ParseLocalTime(text);
      if (!ms) return Fail("bad --start (YYYY-MM-DD HH:MM:SS)");
      spec.firstDayMs = *ms;
      spec.firstStartMs = *ms % 86'400'000;
    } else if (option == "--days" || option == "--fragments" || option == "--every" || option == "--size") {
      if (!isNumber) return Fail("not a number: " + text);
      if (option == "--days") spec.days = static_cast<int>(number);
      else if (option == "--fragments") spec.fragmentsPerDay = static_cast<int>(number);
      else if (option == "--every") spec.everyMs = number * 1000;
      else spec.size = static_cast<uint64_t>(number);
    } else {
      return Fail("unknown option " + option + " (see --help)");
    }
  }
  if (out.empty()) return Fail("--out is required");
  if (spec.archivePaths.empty() || spec.cameras.empty()) return Fail("no archive path or no TabChannel");
  std::vector<archive_gen::LayoutFile> written;
  std::string error;
  if (!archive_gen::WriteLayout(out, spec, &written, &error)) return Fail(error);
  for (const auto& file : written) std::printf("%s\n", archive_gen::LayoutFilePath(out, file).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string command = argv[1];
  if (command == "damages") {
    for (auto d : archive_gen::AllDamages()) std::printf("%s\n", archive_gen::DamageName(d));
    return 0;
  }
  if (command == "layout") return WriteLayoutCommand(argc, argv);
  if (command != "file" && command != "disk") return Fail("unknown command '" + command + "' (see --help)");

  archive_gen::FragmentSpec spec;
  spec.startMs = archive_gen::CalendarToMs({2024, 3, 15, 12, 0, 0, 0});
  archive_gen::DiskSpec disk;
  archive_gen::Damage damage = archive_gen::Damage::None;
  std::string out;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::string("missing value after " + option);
      return argv[++i];
    };
    auto number = [&]() -> long {
      const std::string text = value();
      char* end = nullptr;
      const long n = std::strtol(text.c_str(), &end, 10);
      if (end == text.c_str() || *end != '\0') throw std::string("not a number: " + text);
      return n;
    };
    try {
      if (option == "--out") out = value();
      else if (option == "--version") spec.version = static_cast<int>(number());
      else if (option == "--frames") spec.frames = static_cast<int>(number());
      else if (option == "--type") {
        if (!ParseKind(value(), &spec.kind)) return Fail("unknown --type (see --help)");
      } else if (option == "--width") spec.width = static_cast<int>(number());
      else if (option == "--height") spec.height = static_cast<int>(number());
      else if (option == "--fields") spec.fields = true;
      else if (option == "--interval") spec.frameIntervalMs = static_cast<int>(number());
      else if (option == "--fps") spec.framesPerSecond = static_cast<int>(number());
      else if (option == "--gop") spec.gop = static_cast<int>(number());
      else if (option == "--camera-like") spec.cameraLike = true;
      else if (option == "--parameter-sets-once") spec.h264ParameterSetsOnce = true;
      else if (option == "--start-in-group") spec.h264StartInGroup = static_cast<int>(number());
      else if (option == "--pps-once") spec.h264PictureSetOnce = true;
      else if (option == "--change-at") spec.h264ChangeAt = static_cast<int>(number());
      else if (option == "--change-size") {
        const std::string size = value();
        if (std::sscanf(size.c_str(), "%dx%d", &spec.h264ChangeWidth, &spec.h264ChangeHeight) != 2) {
          return Fail("--change-size is WxH");
        }
      } else if (option == "--change-to-cabac") spec.h264ChangeToCabac = true;
      else if (option == "--stray-set") {
        const std::string stray = value();
        if (stray == "short-pps") spec.h264StrayUnit = archive_gen::H264StrayUnit::ShortPictureSet;
        else if (stray == "large-sps") spec.h264StrayUnit = archive_gen::H264StrayUnit::LargeSequenceSet;
        else return Fail("--stray-set is short-pps or large-sps");
      }
      else if (option == "--sound") spec.sound = true;
      else if (option == "--sound-kind") {
        if (!ParseSoundKind(value(), &spec)) return Fail("unknown --sound-kind (see --help)");
      } else if (option == "--text") spec.text = true;
      else if (option == "--start") {
        const auto ms = archive_gen::ParseLocalTime(value());
        if (!ms) return Fail("bad --start (YYYY-MM-DD HH:MM:SS)");
        spec.startMs = *ms;
        disk.firstDayMs = *ms;
      } else if (option == "--camera") spec.camera = static_cast<int>(number());
      else if (option == "--name") spec.cameraName = value();
      else if (option == "--file-date") {
        const std::string mode = value();
        if (mode == "midnight") spec.fileDate = archive_gen::FileDateMode::Midnight;
        else if (mode == "first") spec.fileDate = archive_gen::FileDateMode::FirstRecord;
        else if (mode == "none") spec.fileDate = archive_gen::FileDateMode::None;
        else return Fail("--file-date is midnight, first or none");
      } else if (option == "--opaque-size") spec.opaqueSize = static_cast<int>(number());
      else if (option == "--seed") spec.seed = disk.seed = static_cast<uint32_t>(number());
      else if (option == "--damage") {
        if (!ParseDamage(value(), &damage)) return Fail("unknown --damage (see 'archive-gen damages')");
      } else if (option == "--cameras") disk.cameras = static_cast<int>(number());
      else if (option == "--days") disk.days = static_cast<int>(number());
      else if (option == "--fragments") disk.fragmentsPerDay = static_cast<int>(number());
      else if (option == "--broken") disk.broken = true;
      else return Fail("unknown option " + option + " (see --help)");
    } catch (const std::string& message) {
      return Fail(message);
    }
  }
  if (out.empty()) return Fail("--out is required");
  if (spec.gop < 1) return Fail("--gop must be at least 1");
  if (spec.cameraLike && spec.kind != archive_gen::FrameKind::H264) return Fail("--camera-like needs --type h264");
  if (spec.h264ParameterSetsOnce && spec.kind != archive_gen::FrameKind::H264) {
    return Fail("--parameter-sets-once needs --type h264");
  }

  std::string error;
  if (command == "file") {
    auto fragment = archive_gen::BuildFragment(spec, &error);
    if (!fragment) return Fail(error);
    if (damage != archive_gen::Damage::None && !archive_gen::ApplyDamage(*fragment, damage)) {
      return Fail(std::string("damage ") + archive_gen::DamageName(damage) + " does not apply to this file");
    }
    if (!archive_gen::WriteBytes(out, fragment->bytes)) return Fail("cannot write " + out);
    std::printf("%s: version %d, %zu frames, %zu sound blocks, %zu text records, %zu bytes\n", out.c_str(),
                fragment->version, fragment->frames.size(), fragment->sounds.size(), fragment->texts.size(),
                fragment->bytes.size());
    return 0;
  }
  disk.fragment = spec;
  std::vector<archive_gen::WrittenFragment> written;
  if (!archive_gen::WriteDisk(out, disk, &written, &error)) return Fail(error);
  for (const auto& w : written) {
    std::printf("%s%s%s\n", w.path.c_str(), w.damage == archive_gen::Damage::None ? "" : "  damaged: ",
                w.damage == archive_gen::Damage::None ? "" : archive_gen::DamageName(w.damage));
  }
  return 0;
}
