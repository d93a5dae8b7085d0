#pragma once

// Our declarations of the Windows Runtime toast interfaces and the flat functions around them,
// written from the Windows facts sheet. Only what the toast presenter calls, every slot up to
// it in order; checked at compile time in abi/checks.cpp.

#include "backend/windows/abi/com_abi.hpp"
#include "backend/windows/interface_names.hpp"
#include "backend/windows/win32.hpp"

namespace tavrolinde::backend::windows::abi {

inline constexpr wchar_t xml_document_class[] = L"Windows.Data.Xml.Dom.XmlDocument";
inline constexpr wchar_t toast_notification_class[] = L"Windows.UI.Notifications.ToastNotification";
inline constexpr wchar_t toast_notification_manager_class[] =
    L"Windows.UI.Notifications.ToastNotificationManager";

struct IXmlDocument;
struct IToastNotification;
struct IToastNotifier;

// The activated XmlDocument seen as IInspectable: we only QueryInterface it.
struct IInspectableObject {
  const UnknownSlots<IInspectableObject>* vtbl;
  static constexpr IID iid = {
      0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};
};

struct IXmlDocumentIO;
struct IXmlDocumentIOVtbl {
  UnknownSlots<IXmlDocumentIO> unknown;
  InspectableSlots inspectable;                                       // 3 to 5
  HRESULT(STDMETHODCALLTYPE* LoadXml)(IXmlDocumentIO*, HSTRING xml);  // 6
};
struct IXmlDocumentIO {
  const IXmlDocumentIOVtbl* vtbl;
  static constexpr IID iid = {
      0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
};

// The document's default interface: passed to CreateToastNotification, never called.
struct IXmlDocument {
  const UnknownSlots<IXmlDocument>* vtbl;
  static constexpr IID iid = {
      0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
};

struct IToastNotificationFactory;
struct IToastNotificationFactoryVtbl {
  UnknownSlots<IToastNotificationFactory> unknown;
  InspectableSlots inspectable;  // 3 to 5
  HRESULT(STDMETHODCALLTYPE* CreateToastNotification)
  (IToastNotificationFactory*, IXmlDocument* content,
   IToastNotification** toast);  // 6
};
struct IToastNotificationFactory {
  const IToastNotificationFactoryVtbl* vtbl;
  static constexpr IID iid = {
      0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
};

struct IToastNotificationManagerStatics;
struct IToastNotificationManagerStaticsVtbl {
  UnknownSlots<IToastNotificationManagerStatics> unknown;
  InspectableSlots inspectable;  // 3 to 5
  Unused CreateToastNotifier;    // 6
  HRESULT(STDMETHODCALLTYPE* CreateToastNotifierWithId)
  (IToastNotificationManagerStatics*, HSTRING application_id,
   IToastNotifier** notifier);  // 7
};
struct IToastNotificationManagerStatics {
  const IToastNotificationManagerStaticsVtbl* vtbl;
  static constexpr IID iid = {
      0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
};

struct IToastNotifierVtbl {
  UnknownSlots<IToastNotifier> unknown;
  InspectableSlots inspectable;                                                  // 3 to 5
  HRESULT(STDMETHODCALLTYPE* Show)(IToastNotifier*, IToastNotification* toast);  // 6
};
struct IToastNotifier {
  const IToastNotifierVtbl* vtbl;
  static constexpr IID iid = {
      0x75927b93, 0x03f3, 0x41ec, {0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7}};
};

// Created from the document and shown; none of its own methods is called.
struct IToastNotification {
  const UnknownSlots<IToastNotification>* vtbl;
  static constexpr IID iid = {
      0x997e2675, 0x059e, 0x4e60, {0x8b, 0x06, 0x17, 0x60, 0x91, 0x7c, 0x8b, 0x80}};
};

// ---- flat functions ------------------------------------------------------------------------

// ntdll: not declared by the user-mode headers. Fills the version of the running Windows.
struct OsVersionInfo {
  DWORD size;
  DWORD major;
  DWORD minor;
  DWORD build;
  DWORD platform_id;
  WCHAR service_pack[128];
};
using RtlGetVersionFn = LONG(WINAPI*)(OsVersionInfo* info);

// combase.dll (Windows 8 and later), looked up at run time so that the executable still starts
// where they do not exist.
using RoGetActivationFactoryFn = HRESULT(WINAPI*)(HSTRING class_id, REFIID iid, void** factory);
using RoActivateInstanceFn = HRESULT(WINAPI*)(HSTRING class_id, IInspectableObject** instance);
using WindowsCreateStringFn = HRESULT(WINAPI*)(LPCWSTR text, UINT32 length, HSTRING* string);
using WindowsDeleteStringFn = HRESULT(WINAPI*)(HSTRING string);
// shell32.dll (Windows 7 and later): the process's explicit application identity, which
// taskbar grouping and toasts go by.
using SetCurrentProcessExplicitAppUserModelIDFn = HRESULT(WINAPI*)(PCWSTR app_id);

// bcryptprimitives.dll, no import library: loaded at run time. Always returns TRUE.
using ProcessPrngFn = BOOL(WINAPI*)(PBYTE data, SIZE_T size);

}  // namespace tavrolinde::backend::windows::abi
