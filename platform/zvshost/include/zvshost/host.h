#pragma once
// A configuration host over a Database, reached through the host interfaces exactly as the
// module reaches a real one (host/host_framework.h):
// - every failure sets the thread's error information (source "zvshost", the interface's
//   identifier as GUID, a description "<method>: <what failed>") and the failing object answers
//   ISupportErrorInfo for its interfaces;
// - every call of a named method (slots 3 and up) is counted per method name, and the fault
//   injector can make a chosen call fail before it does anything.
// Method names are those of the module's messages: "IzvsObject::GetU32",
// "IzvsStorage::CreateInstance", "IzvsConfiguration::GetObject", "IzvsQuery::AddI32Term",
// "IzvsEnumID::Next", "IzvsClass::GetMetaAttribute", "IzvsMetaAttribute::GetType", ...
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "host/com_ptr.h"
#include "zvshost/database.h"

namespace zvshost {

struct Fault {
  HRESULT result = static_cast<HRESULT>(0x80004005);
  std::string description;  // the error information's description (UTF-8)
  // false: the failure leaves no error information (GetErrorInfo then answers 1).
  bool withErrorInfo = true;
};

// Fails chosen calls and counts every call, per method name.
class FaultInjector {
 public:
  // Call n (1-based, by the method's counter since the last ResetCounters) of `method` fails
  // with `fault` and does nothing else.
  void FailCall(const std::string& method, uint32_t n, Fault fault);
  // Every call from n on fails.
  void FailFrom(const std::string& method, uint32_t n, Fault fault);
  // Removes every planned failure.
  void Clear();

  uint32_t Calls(const std::string& method) const;
  // Every counter that is not zero, by method name.
  const std::map<std::string, uint32_t>& counters() const { return counters_; }
  void ResetCounters() { counters_.clear(); }

  // Counts one call of `method`; the fault it must fail with, or null.
  const Fault* OnCall(const std::string& method);

 private:
  struct Plan {
    uint32_t n;
    bool from;
    Fault fault;
  };
  std::map<std::string, uint32_t> counters_;
  std::multimap<std::string, Plan> plans_;
};

struct HostCore;

class Host {
 public:
  explicit Host(Schema schema = Schema::Standard());
  // Interfaces that the module still holds stay valid: they share the database with the host.
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  Database& database();
  FaultInjector& faults();

  // The configuration to hand to an expert, and the storage that GetStorage gives. The host
  // holds a reference to each; no reference is added for the caller.
  IzvsConfiguration* configuration();
  IzvsStorage* storage();

  // The interface of a database object (the same pointer while one is alive), or null when there
  // is no such object. Not counted and never faulted: for tests and tools.
  tComPtr<IzvsObject> Object(const GUID& id);
  // A new object of classId through the database (not counted); null for an unknown class.
  tComPtr<IzvsObject> Create(const GUID& classId);

  // false: ISupportErrorInfo::InterfaceSupportsErrorInfo answers 1 for every interface.
  void SetErrorInfoSupport(bool supported);

  // Host interface objects alive (objects, classes, queries, enumerators, and the two stores):
  // lets tests find references that the module leaked or released once too often.
  uint32_t LiveInterfaces() const;

 private:
  std::shared_ptr<HostCore> core_;
  tComPtr<IzvsConfiguration> configuration_;
  tComPtr<IzvsStorage> storage_;
};

// Sets the thread's error information as the host does for a failure (also for tests that make
// their own failing objects). An empty source gives "zvshost".
void SetHostErrorInfo(const GUID& interfaceId, const std::string& description,
                      const std::string& source = std::string());

}  // namespace zvshost
