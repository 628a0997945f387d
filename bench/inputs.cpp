/*
 * Builds the benchmark input files in memory and saves them, together with the list of keys to
 * look up in them. A Writer gathers the text section by section and notes the keys as they come;
 * its Finish must be called last, since it closes the text, shuffles the lookups and writes the
 * file. The generator functions differ in the sections and values they feed to a Writer. Random
 * values come from generators seeded with constants or with the target size, so a repeated run
 * gives the same bytes and the same lookup order.
 */
#include "inputs.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace bench {
namespace {

// A fixed sequence, the same on every machine and library (std::mt19937 is, its distributions
// are not).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // The state wraps modulo 2^64, as unsigned arithmetic does. The top 31 bits are returned because
  // the low bits of such a generator repeat after short periods.
  uint32_t Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }

 private:
  uint64_t state_;
};

std::string Format(const char* format, unsigned a, unsigned b = 0, unsigned c = 0) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

std::string NumberList(unsigned first, unsigned last) {
  std::string list;
  for (unsigned n = first; n <= last; ++n) {
    if (n != first) {
      list += ',';
    }
    list += std::to_string(n);
  }
  return list;
}

// Builds a file in the text form the engine writes (CR LF, an empty line after each section)
// and remembers every key for the lookups.
class Writer {
 public:
  void Section(const std::string& name) {
    // The empty line goes before each section but the first; Finish adds the one after the last.
    if (!text_.empty()) {
      text_ += "\r\n";
    }
    text_ += '[';
    text_ += name;
    text_ += "]\r\n";
    section_ = name;
  }
  void Key(const std::string& key, const std::string& value) {
    text_ += key;
    text_ += " = ";
    text_ += value;
    text_ += "\r\n";
    keys_.push_back({section_, key, key});
    ++keyLines_;
  }
  // A quoted value that does not fit one line of 80 characters: parts of the room the key
  // leaves, under "<key> Line0001", "<key> Line0002", ...
  void LongQuoted(const std::string& key, const std::string& value) {
    // The text " Line0001 = " takes 12 characters and the quotes 2, so "Notes" leaves 80 - 5 - 14
    // = 61 per part, and a value of 200 is split into 61, 61, 61 and 17. The key must stay under
    // 66 characters to leave any room.
    const size_t room = 80 - key.size() - 12 - 2;
    unsigned part = 1;
    for (size_t at = 0; at < value.size(); at += room, ++part) {
      text_ += key;
      text_ += Format(" Line%04u = \"", part);
      text_ += value.substr(at, room);
      text_ += "\"\r\n";
      ++keyLines_;
    }
    // The value is one lookup however many parts it has, while keyLines_ grew by one for each
    // part. It must not be empty, or the name recorded here would have no line in the file.
    keys_.push_back({section_, key, key + " Line0001"});
  }
  size_t size() const { return text_.size(); }

  Input Finish(const std::string& folder, const std::string& name, uint64_t seed) {
    text_ += "\r\n";
    Input in;
    in.name = name;
    in.path = folder + "/" + name + ".ini";
    in.bytes = text_.size();
    in.keys = keyLines_;
    for (char c : text_) {
      in.lines += c == '\n';
    }
    Random random(seed);
    // Needs at least one key, or the list would never grow. Whole shuffled copies are added, so
    // 30,000 keys give four copies and 120,000 lookups.
    while (in.lookups.size() < kLeastLookups) {
      for (size_t i = keys_.size(); i > 1; --i) {  // Fisher-Yates
        std::swap(keys_[i - 1], keys_[random.Below(static_cast<uint32_t>(i))]);
      }
      in.lookups.insert(in.lookups.end(), keys_.begin(), keys_.end());
    }
    std::FILE* f = std::fopen(in.path.c_str(), "wb");
    // The result of fclose counts too, since buffered bytes may reach the file, or fail to, only
    // at that point.
    if (f == nullptr || std::fwrite(text_.data(), 1, text_.size(), f) != text_.size() ||
        std::fclose(f) != 0) {
      throw std::runtime_error("cannot write " + in.path);
    }
    return in;
  }

 private:
  std::string text_;
  std::string section_;
  std::vector<Lookup> keys_;
  size_t keyLines_ = 0;
};

// Indexed with the same c % 4 as kModels, so a vendor stays paired with its model; the two arrays
// must keep the same length and order.
const char* const kVendors[] = {"Kestrel Instruments", "Tern Systems", "Harrow Test & Measurement",
                                "Quillon Devices"};
const char* const kModels[] = {"KX-1180e", "TS-1080", "HT-2218 Hybrid", "QD-4400e"};

// pxisys.ini as the PXI software stack writes it: chassis of 18 and 8 slots.
Input TypicalPxisys(const std::string& folder) {
  Writer w;
  constexpr unsigned kChassis = 17;
  w.Section("System");
  w.Key("ChassisList", NumberList(1, kChassis));
  for (unsigned c = 1; c <= kChassis; ++c) {
    // Chassis 1, 4, 7, 10, 13 and 16 get 18 slots and three trigger buses, the other eleven 8
    // slots and one bus.
    const unsigned slots = c % 3 == 1 ? 18 : 8;
    const unsigned buses = slots == 18 ? 3 : 1;
    w.Section(Format("Chassis%u", c));
    w.Key("Model", kModels[c % 4]);
    w.Key("Vendor", kVendors[c % 4]);
    w.Key("SlotList", NumberList(1, slots));
    w.Key("PCIBusSegmentList", "1");
    w.Key("TriggerBusList", NumberList(1, buses));
    w.Section(Format("Chassis%uPCIBusSegment1", c));
    w.Key("SlotList", NumberList(2, slots));
    for (unsigned b = 1; b <= buses; ++b) {
      w.Section(Format("Chassis%uTriggerBus%u", c, b));
      // Splits the slots evenly over the buses: with 18 slots and 3 buses, bus 2 gets 1 * 18 / 3 +
      // 1 = 7 to 2 * 18 / 3 = 12.
      w.Key("SlotList", NumberList((b - 1) * slots / buses + 1, b * slots / buses));
    }
    for (unsigned s = 1; s <= slots; ++s) {
      w.Section(Format("Chassis%uSlot%u", c, s));
      // Slot 1 has no path, and s - 2 would wrap around for it. Slot 3 of chassis 1 gives "08,E7".
      w.Key("PCISlotPath", s == 1 ? "None" : Format("%02X,%02X", (s - 2) * 8, 0xE8 - c));
    }
  }
  return w.Finish(folder, "pxisys17", 17);
}

// A large system description: chassis of 18 slots whose slot sections carry link widths,
// trigger and function records (the shape of pxiesys.ini with every optional group present).
Input SystemDescription(const std::string& folder, const std::string& name, size_t target) {
  Writer w;
  w.Section("System");
  w.Key("Version", "2.1");
  Random random(target);
  // The size is tested between chassis only, so the last one is complete and the file ends
  // somewhat above the target.
  for (unsigned c = 1; w.size() < target; ++c) {
    w.Section(Format("Chassis%u", c));
    w.Key("Vendor", kVendors[c % 4]);
    w.Key("Model", kModels[c % 4]);
    w.Key("SerialNumber", Format("%08X", random.Next()));
    w.Key("SlotList", NumberList(1, 18));
    w.Key("TriggerBusList", "1,2,3");
    for (unsigned b = 1; b <= 3; ++b) {
      w.Section(Format("Chassis%uTriggerBus%u", c, b));
      w.Key("SlotList", NumberList(b * 6 - 5, b * 6));
    }
    for (unsigned s = 1; s <= 18; ++s) {
      w.Section(Format("Chassis%uSlot%u", c, s));
      w.Key("SlotType", s == 1 ? "PXIeSystemSlot" : "PXIeHybridSlot");
      // The mask keeps the middle field at two digits: chassis 256 gives 00 again.
      w.Key("PCISlotPath", Format("%02X,%02X,%02X", s * 8, c & 0xFF, 0xE8));
      w.Key("TriggerBus", std::to_string((s - 1) / 6 + 1));
      w.Key("StarTrigger", std::to_string(s % 17));
      for (unsigned l = 1; l <= 4; ++l) {
        w.Key(Format("SlotLinkWidth%u", l), std::to_string(1u << random.Below(4)));
        w.Key(Format("SlotLinkOrigin%u", l), std::to_string(random.Below(2)));
      }
      for (unsigned f = 0; f < 2; ++f) {
        w.Key(Format("Function%uVendor", f), Format("0x%04X", 0x1000 + random.Below(0x1000)));
        w.Key(Format("Function%uDevice", f), Format("0x%04X", random.Below(0x10000)));
        w.Key(Format("Function%uClass", f), Format("0x%06X", random.Below(0x1000000)));
      }
    }
  }
  return w.Finish(folder, name, target);
}

// No word holds a double quote, so the text of Prose can be put between quotes unchanged.
const char* const kWords[] = {"chassis", "module",  "trigger",  "backplane", "slot",      "bridge",
                              "segment", "express", "link",     "clock",     "reference", "star",
                              "line",    "routed",  "reserved", "fan",       "supply",    "rev.",
                              "C,",      "(spare)", "and",      "the",       "of"};

std::string Prose(Random& random, size_t length) {
  std::string text;
  while (text.size() < length) {
    if (!text.empty()) {
      text += ' ';
    }
    text += kWords[random.Below(sizeof kWords / sizeof kWords[0])];
  }
  // Cuts to the exact length, perhaps within a word; a space left at the end becomes a full stop,
  // which keeps that length.
  text.resize(length);
  while (!text.empty() && text.back() == ' ') {
    text.back() = '.';
  }
  return text;
}

// Long quoted values: descriptions and notes of 200 to 3000 characters per chassis, each
// continued over part keys.
Input LongValues(const std::string& folder) {
  Writer w;
  Random random(15);
  const char* const kLongKeys[] = {"Description", "Notes", "CalibrationHistory", "Wiring"};
  for (unsigned c = 1; w.size() < 1536 * 1024; ++c) {
    w.Section(Format("Chassis%u", c));
    w.Key("Vendor", std::string("\"") + kVendors[c % 4] + "\"");
    for (const char* key : kLongKeys) {
      // The length, 200 to 2999, is drawn before Prose draws its words, since arguments are
      // evaluated before the call.
      w.LongQuoted(key, Prose(random, 200 + random.Below(2800)));
    }
  }
  return w.Finish(folder, "longvals", 15);
}

// pxiident.ini for 255 chassis: identity, routing sources and line reservations.
Input Identification(const std::string& folder) {
  Writer w;
  Random random(255);
  const char* const kReservations[] = {"dynamic", "static", "routed"};
  w.Section("Controller");
  w.Key("Vendor", "\"Kestrel Instruments\"");
  w.Key("Model", "\"KC-8890 Embedded\"");
  w.Key("EntryBridgeSlotPath", "\"08,F0\"");
  for (unsigned c = 1; c <= 255; ++c) {
    // Odd chassis have three buses and a routing section, even ones a single bus and no routing
    // section.
    const unsigned buses = c % 2 == 1 ? 3 : 1;
    w.Section(Format("Chassis%u", c));
    w.Key("Vendor", std::string("\"") + kVendors[c % 4] + "\"");
    w.Key("Model", std::string("\"") + kModels[c % 4] + "\"");
    w.Key("SerialNumber", Format("\"%08X\"", random.Next()));
    w.Key("TriggerBusList", "\"" + NumberList(1, buses) + "\"");
    w.Key("SupportsRouting", buses > 1 ? "\"true\"" : "\"false\"");
    if (buses > 1) {
      w.Section(Format("Chassis%uTriggerRoutingSource", c));
      for (unsigned l = 0; l < 8; ++l) {
        const unsigned bus = random.Below(buses + 1);
        w.Key(Format("PXI_Trig%u", l), bus == 0 ? "\"none\"" : Format("\"TriggerBus%u\"", bus));
      }
    }
    for (unsigned b = 1; b <= buses; ++b) {
      w.Section(Format("Chassis%uTriggerBus%uReservations", c, b));
      for (unsigned l = 0; l < 8; ++l) {
        w.Key(Format("PXI_Trig%u", l), std::string("\"") + kReservations[random.Below(3)] + "\"");
      }
    }
  }
  return w.Finish(folder, "ident255", 255);
}

}  // namespace

// The generators share no state, so the order here changes no file's content. A failed write
// throws and leaves the later files unmade.
std::vector<Input> MakeInputs(const std::string& folder) {
  std::vector<Input> inputs;
  inputs.push_back(TypicalPxisys(folder));
  inputs.push_back(SystemDescription(folder, "sysdesc100k", 100u << 10));
  inputs.push_back(SystemDescription(folder, "sysdesc10m", 10u << 20));
  inputs.push_back(SystemDescription(folder, "sysdesc1m", 1u << 20));
  inputs.push_back(LongValues(folder));
  inputs.push_back(Identification(folder));
  return inputs;
}

}  // namespace bench
