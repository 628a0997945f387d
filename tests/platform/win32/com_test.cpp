// BSTRs and the per-thread COM error information, as the host and the module use them.

#include <string>
#include <thread>

#include "win32_test_util.h"

namespace {

// Exercises BSTR allocation and the error object slot that COM keeps for each thread. The error
// tests build an object through ICreateErrorInfo, reach it as IErrorInfo through QueryInterface,
// store it with SetErrorInfo and take it back with GetErrorInfo, dropping their own references
// along the way. Text copies a BSTR by its stored length rather than up to a terminator, so
// embedded zeros survive, and it turns null into an empty string. The caller still has to free the
// BSTR.
std::u16string Text(BSTR s) {
  return s ? std::u16string(reinterpret_cast<const char16_t*>(s), SysStringLen(s))
           : std::u16string();
}

TEST(BstrTest, LengthsAndEmbeddedZeros) {
  BSTR s = SysAllocString(W16("Acme"));
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(4u, SysStringLen(s));
  // A BSTR character takes 2 bytes, so 4 characters make 8 bytes; the terminator is in neither
  // count.
  EXPECT_EQ(8u, SysStringByteLen(s));
  EXPECT_EQ(u"Acme", Text(s));
  SysFreeString(s);
  // The count comes from the caller, so the zero in the middle is an ordinary character and the
  // length is 3.
  s = SysAllocStringLen(W16("a\0b"), 3);
  EXPECT_EQ(std::u16string(u"a\0b", 3), Text(s));
  // The terminator sits after the 3 counted characters, so reading index 3 is within the
  // allocation.
  EXPECT_EQ(0, s[3]);
  SysFreeString(s);
  EXPECT_EQ(0u, SysStringLen(nullptr));
  SysFreeString(nullptr);
  EXPECT_EQ(nullptr, SysAllocString(nullptr));
}

TEST(ErrorInfoTest, RoundTripHandsTheObjectOverOnce) {
  const GUID kIid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(S_OK, CreateErrorInfo(&create));
  ASSERT_EQ(S_OK, create->SetGUID(kIid));
  ASSERT_EQ(S_OK, create->SetSource(const_cast<LPOLESTR>(W16("koPXIe.Expert"))));
  ASSERT_EQ(S_OK, create->SetDescription(const_cast<LPOLESTR>(W16("The chassis is gone."))));
  ASSERT_EQ(S_OK, create->SetHelpContext(7));
  IErrorInfo* info = nullptr;
  ASSERT_EQ(S_OK, create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)));
  // The object says which interface its error is about.
  ISupportErrorInfo* support = nullptr;
  ASSERT_EQ(S_OK,
            create->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)));
  EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(kIid));
  // S_FALSE is a success code too, so the exact value is compared; SUCCEEDED could not tell the
  // two answers apart.
  EXPECT_EQ(S_FALSE, support->InterfaceSupportsErrorInfo(IID_IUnknown));
  support->Release();
  IUnknown* other = nullptr;
  EXPECT_EQ(E_NOINTERFACE,
            create->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&other)));
  EXPECT_EQ(nullptr, other);
  create->Release();
  ASSERT_EQ(S_OK, SetErrorInfo(0, info));
  // The slot holds its own reference, so the object lives on after both local pointers are
  // released.
  info->Release();

  IErrorInfo* got = nullptr;
  ASSERT_EQ(S_OK, GetErrorInfo(0, &got));
  ASSERT_NE(nullptr, got);
  GUID guid;
  EXPECT_EQ(S_OK, got->GetGUID(&guid));
  EXPECT_TRUE(IsEqualGUID(kIid, guid));
  // Both getters hand out BSTRs that belong to the caller, hence the two frees below.
  BSTR source = nullptr, description = nullptr;
  EXPECT_EQ(S_OK, got->GetSource(&source));
  EXPECT_EQ(S_OK, got->GetDescription(&description));
  EXPECT_EQ(u"koPXIe.Expert", Text(source));
  EXPECT_EQ(u"The chassis is gone.", Text(description));
  SysFreeString(source);
  SysFreeString(description);
  DWORD context = 0;
  EXPECT_EQ(S_OK, got->GetHelpContext(&context));
  EXPECT_EQ(7u, context);
  got->Release();

  // Taken: nothing is left for the next caller.
  got = reinterpret_cast<IErrorInfo*>(1);
  // The pointer starts as a non-null dummy, so the null found afterwards must have been written by
  // the call.
  EXPECT_EQ(S_FALSE, GetErrorInfo(0, &got));
  EXPECT_EQ(nullptr, got);
}

TEST(ErrorInfoTest, EachThreadHasItsOwn) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(S_OK, CreateErrorInfo(&create));
  IErrorInfo* info = nullptr;
  ASSERT_EQ(S_OK, create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)));
  create->Release();
  ASSERT_EQ(S_OK, SetErrorInfo(0, info));
  info->Release();
  // Starts as a failure code, so S_FALSE can come only from the call on the other thread; join
  // ends that thread before the value is read.
  HRESULT other_thread = E_FAIL;
  std::thread([&] {
    IErrorInfo* got = nullptr;
    other_thread = GetErrorInfo(0, &got);
    if (got)
      got->Release();
  }).join();
  EXPECT_EQ(S_FALSE, other_thread);
  // Clearing releases this thread's object.
  EXPECT_EQ(S_OK, SetErrorInfo(0, nullptr));
  IErrorInfo* got = nullptr;
  EXPECT_EQ(S_FALSE, GetErrorInfo(0, &got));
}

TEST(InterfaceIdTest, ValuesOfTheRealSystem) {
  // The values are written out, since comparing the declared identifiers with themselves would
  // prove nothing.
  const GUID kErrorInfo = {
      0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
  const GUID kUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  EXPECT_TRUE(IsEqualGUID(kErrorInfo, IID_IErrorInfo));
  EXPECT_TRUE(IsEqualGUID(kUnknown, IID_IUnknown));
  EXPECT_FALSE(IsEqualGUID(IID_IErrorInfo, IID_ICreateErrorInfo));
}

}  // namespace
