// Compile-time checks of our WebView2 and Windows Runtime declarations against the Windows facts
// sheet. A wrong slot or identifier cannot be seen at run time on this host (there is no
// runtime to call), and on Windows it crashes or fails, so the build refuses it here.
//
// Three tables, each written from the sheet's text rather than from our initialisers:
//  - identifiers: each declared IID against the canonical string form;
//  - slots: each method we call or implement against its slot number;
//  - sizes: each table's slot count (the sheet's total for interfaces we implement, the last
//    called slot + 1 for interfaces we only call) and the struct layouts.

#include <cstddef>

#include "backend/windows/abi/webview2.hpp"
#include "backend/windows/abi/winrt_toast.hpp"

namespace tavrolinde::backend::windows::abi {
namespace {

// ---- identifiers ------------------------------------------------------------------------------

static_assert(iid_is(Unknown::iid, "00000000-0000-0000-c000-000000000046"));
// Each identifier is written twice, as the constant used at run time and as text here, so a wrong
// digit in either one stops the build. An interface added to the declarations needs its own line.
static_assert(iid_is(ICoreWebView2Environment::iid, "b96d755e-0319-4e92-a296-23436f46a1fc"));
static_assert(iid_is(ICoreWebView2EnvironmentOptions::iid, "2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5"));
// The two creation handlers are objects of ours. The runtime may ask them for this identifier
// through QueryInterface, so a wrong value would make them deny their own type.
static_assert(iid_is(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::iid,
                     "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d"));
static_assert(iid_is(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::iid,
                     "6c4819f3-c9b7-4260-8127-c9f5bde7f68c"));
static_assert(iid_is(ICoreWebView2Controller::iid, "4d00c0d1-9434-4eb6-8078-8697a560334f"));
// Later versions of an interface are reached through QueryInterface on the first one. A mistyped
// identifier would get the same "no such interface" answer as a runtime too old to have it, and so
// would be hard to notice.
static_assert(iid_is(ICoreWebView2Controller4::iid, "97d418d5-a426-4e49-a151-e1a10f327d9e"));
static_assert(iid_is(ICoreWebView2::iid, "76eceacb-0462-4d94-ac83-423a6793775e"));
static_assert(iid_is(ICoreWebView2Settings::iid, "e562e4f0-d7fa-43ac-8d71-c05150499f00"));
static_assert(iid_is(ICoreWebView2Settings3::iid, "fdb5ab74-af33-4854-84f0-0a631deb5eba"));
static_assert(iid_is(ICoreWebView2Settings5::iid, "183e7052-1d03-43a0-ab99-98e043b66b39"));
static_assert(iid_is(ICoreWebView2Settings6::iid, "11cb3acd-9bc8-43b8-83bf-f40753714f87"));
static_assert(iid_is(ICoreWebView2Settings9::iid, "0528a73b-e92d-49f4-927a-e547dddaa37d"));
// An event has two identifiers that are easily swapped: the handler, which we implement, and its
// arguments, which the runtime implements.
static_assert(iid_is(ICoreWebView2NavigationStartingEventHandler::iid,
                     "9adbe429-f36d-432b-9ddc-f8881fbd76e3"));
static_assert(iid_is(ICoreWebView2NavigationStartingEventArgs::iid,
                     "5b495469-e119-438a-9b18-7604f25f2e49"));
static_assert(iid_is(ICoreWebView2ProcessFailedEventHandler::iid,
                     "79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1"));
static_assert(iid_is(ICoreWebView2ProcessFailedEventArgs::iid,
                     "8155a9a4-1474-4a86-8cae-151b0fa6b8ca"));
static_assert(iid_is(ICoreWebView2NewWindowRequestedEventHandler::iid,
                     "d4c185fe-c81c-4989-97af-2d3fa7ab5651"));
static_assert(iid_is(ICoreWebView2NewWindowRequestedEventArgs::iid,
                     "34acb11c-fc37-4418-9132-f9c21d1eafb9"));
// This event has no arguments interface of its own; WebView2 passes a plain IUnknown, so there is
// no second line for it.
static_assert(iid_is(ICoreWebView2WindowCloseRequestedEventHandler::iid,
                     "5c19e9e0-092f-486b-affa-ca8231913039"));
static_assert(iid_is(ICoreWebView2WebResourceRequestedEventHandler::iid,
                     "ab00b74c-15f1-4646-80e8-e76341d25d71"));
static_assert(iid_is(ICoreWebView2WebResourceRequestedEventArgs::iid,
                     "453e667f-12c7-49d4-be6d-ddbe7956f57a"));
static_assert(iid_is(ICoreWebView2WebResourceRequest::iid, "97055cd4-512c-4264-8b5f-e3f446cea6a5"));
static_assert(iid_is(ICoreWebView2WebResourceResponse::iid,
                     "aafcc94f-fa27-48fd-97df-830ef75aaec9"));
static_assert(iid_is(ICoreWebView2HttpRequestHeaders::iid, "e86cac0e-5523-465c-b536-8fb9fc8c8c60"));
static_assert(iid_is(ICoreWebView2HttpHeadersCollectionIterator::iid,
                     "0702fc30-f43b-47bb-ab52-a42cb552ad9f"));
static_assert(iid_is(ICoreWebView2Deferral::iid, "c10e7f7b-b585-46f0-a623-8befbf3e4ee0"));
static_assert(iid_is(ICoreWebView2WebMessageReceivedEventHandler::iid,
                     "57213f19-00e6-49fa-8e07-898ea01ecbd2"));
static_assert(iid_is(ICoreWebView2WebMessageReceivedEventArgs::iid,
                     "0f99a40c-e962-4207-9e92-e3d542eff849"));
// These last two WebView2 handlers are completion callbacks for a single call, not event handlers
// that stay registered.
static_assert(iid_is(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler::iid,
                     "b99369f3-9b11-47b5-bc6f-8e7895fcea17"));
static_assert(iid_is(ICoreWebView2ExecuteScriptCompletedHandler::iid,
                     "49511172-cc67-4bca-9923-137112f4c4cc"));
// The common base of Windows Runtime interfaces; its three methods explain why their own methods
// start at slot 6 below.
static_assert(iid_is(IInspectableObject::iid, "af86e2e0-b12d-4c6a-9c5a-d7aa65101e90"));
// Two interfaces of the same XML document: LoadXml belongs to the first, while the toast factory
// takes the second, so one object is asked for both.
static_assert(iid_is(IXmlDocumentIO::iid, "6cd0e74e-ee65-4489-9ebf-ca43e87ba637"));
static_assert(iid_is(IXmlDocument::iid, "f7f3a506-1e87-42d6-bcfb-b8c809fa5494"));
static_assert(iid_is(IToastNotificationFactory::iid, "04124b20-82c6-4229-b109-fd9ed4662b53"));
// The static methods of a runtime class are reached through its activation factory, which is
// requested by this identifier.
static_assert(iid_is(IToastNotificationManagerStatics::iid,
                     "50ac103f-d235-4598-bbef-98fe4d1a3ad4"));
static_assert(iid_is(IToastNotifier::iid, "75927b93-03f3-41ec-91d3-6e5bac1b38e7"));
static_assert(iid_is(IToastNotification::iid, "997e2675-059e-4e60-8b06-1760917c8b80"));

// The parser itself: a wrong group length, a stray character and case are caught.
constexpr bool parse_rejects(std::string_view text) {
  // Only the success flag counts. The variable is initialised because a constexpr function could
  // not hold an uninitialised one before C++20.
  IID ignored{};
  return !parse_iid(text, ignored);
}
// The last group has 11 digits instead of 12, so the text is 35 characters long instead of 36.
static_assert(parse_rejects("76eceacb-0462-4d94-ac83-423a6793775"));
// The length is right, but an x stands where the fourth hyphen belongs, so a check of the length
// alone would let it pass.
static_assert(parse_rejects("76eceacb-0462-4d94-ac83x423a6793775e"));
// Length and hyphens are right; only the final g is no hexadecimal digit.
static_assert(parse_rejects("76eceacb-0462-4d94-ac83-423a6793775g"));
// Upper case must give the same identifier, so text can be taken over in either case.
static_assert(iid_is(ICoreWebView2::iid, "76ECEACB-0462-4D94-AC83-423A6793775E"));
// Only the last digit differs, e against f, which is a single bit. This shows that iid_is can say
// no, without which the passing checks above would prove nothing.
static_assert(!iid_is(ICoreWebView2::iid, "76eceacb-0462-4d94-ac83-423a6793775f"));

// ---- slots ------------------------------------------------------------------------------------

#define TAVROLINDE_SLOT(vtbl, member) (offsetof(vtbl, member) / sizeof(void*))

// Handlers: Invoke at 3, four slots in all.
template <class Handler>
constexpr bool is_four_slot_handler() {
  using Vtbl = typename Handler::Vtbl;
  // With 8-byte pointers the four offsets are 0, 8, 16 and 24, and the table is 32 bytes. Checking
  // the size as well catches an extra member after Invoke, which the offsets alone would miss.
  return offsetof(Vtbl, unknown.QueryInterface) == 0 &&
         offsetof(Vtbl, unknown.AddRef) == sizeof(void*) &&
         offsetof(Vtbl, unknown.Release) == 2 * sizeof(void*) &&
         offsetof(Vtbl, Invoke) == 3 * sizeof(void*) && sizeof(Vtbl) == 4 * sizeof(void*);
}
// One line for each handler type, so that a failing build names the type. Only positions are
// compared: the parameters of Invoke are not seen by these checks and have to be right in the
// declaration.
static_assert(is_four_slot_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>());
static_assert(is_four_slot_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>());
static_assert(is_four_slot_handler<ICoreWebView2NavigationStartingEventHandler>());
static_assert(is_four_slot_handler<ICoreWebView2NewWindowRequestedEventHandler>());
static_assert(is_four_slot_handler<ICoreWebView2ProcessFailedEventHandler>());
static_assert(is_four_slot_handler<ICoreWebView2WindowCloseRequestedEventHandler>());
static_assert(is_four_slot_handler<ICoreWebView2WebResourceRequestedEventHandler>());
static_assert(is_four_slot_handler<ICoreWebView2WebMessageReceivedEventHandler>());
static_assert(
    is_four_slot_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>());
static_assert(is_four_slot_handler<ICoreWebView2ExecuteScriptCompletedHandler>());

// Environment options (implemented by us): all 11 slots.
using OptionsVtbl = ICoreWebView2EnvironmentOptionsVtbl;
// The runtime calls into this table, so it must be complete even where we have little to say: with
// fewer entries the runtime would read past its end.
static_assert(sizeof(OptionsVtbl) == 11 * sizeof(void*));
// Getter and setter alternate after the three IUnknown slots, so property n, counted from 0, has
// its getter at 3 + 2n and its setter right after it.
static_assert(TAVROLINDE_SLOT(OptionsVtbl, get_AdditionalBrowserArguments) == 3);
static_assert(TAVROLINDE_SLOT(OptionsVtbl, put_AdditionalBrowserArguments) == 4);
static_assert(TAVROLINDE_SLOT(OptionsVtbl, get_Language) == 5);
static_assert(TAVROLINDE_SLOT(OptionsVtbl, put_Language) == 6);
static_assert(TAVROLINDE_SLOT(OptionsVtbl, get_TargetCompatibleBrowserVersion) == 7);
static_assert(TAVROLINDE_SLOT(OptionsVtbl, put_TargetCompatibleBrowserVersion) == 8);
// The fourth property, n = 3: getter at 3 + 6 = 9, setter at 10, which is the last of the 11
// slots.
static_assert(TAVROLINDE_SLOT(OptionsVtbl, get_AllowSingleSignOnUsingOSPrimaryAccount) == 9);
static_assert(TAVROLINDE_SLOT(OptionsVtbl, put_AllowSingleSignOnUsingOSPrimaryAccount) == 10);

// Environment: 8 slots in the sheet, we call up to 4.
static_assert(TAVROLINDE_SLOT(ICoreWebView2EnvironmentVtbl, CreateCoreWebView2Controller) == 3);
static_assert(TAVROLINDE_SLOT(ICoreWebView2EnvironmentVtbl, CreateWebResourceResponse) == 4);
// Shorter than the real table on purpose. The runtime supplies the table and we only read from it,
// so the declaration may end after the last called slot: 4 + 1 = 5.
static_assert(sizeof(ICoreWebView2EnvironmentVtbl) == 5 * sizeof(void*));

// Controller: 26 slots; Controller4: 38.
static_assert(TAVROLINDE_SLOT(ICoreWebView2ControllerVtbl, put_IsVisible) == 4);
// Takes a RECT, whose size is checked among the layouts below.
static_assert(TAVROLINDE_SLOT(ICoreWebView2ControllerVtbl, put_Bounds) == 6);
// Slots 7 to 11 are not called but must still take up room in the declaration. Leaving one out
// would move this method and all that follow it.
static_assert(TAVROLINDE_SLOT(ICoreWebView2ControllerVtbl, MoveFocus) == 12);
static_assert(TAVROLINDE_SLOT(ICoreWebView2ControllerVtbl, NotifyParentWindowPositionChanged) ==
              23);
// Close and the getter after it are neighbours, so an error of one slot would fetch the web view
// instead of closing the controller.
static_assert(TAVROLINDE_SLOT(ICoreWebView2ControllerVtbl, Close) == 24);
static_assert(TAVROLINDE_SLOT(ICoreWebView2ControllerVtbl, get_CoreWebView2) == 25);
static_assert(sizeof(ICoreWebView2ControllerVtbl) == 26 * sizeof(void*));
// A later version repeats the slots of the earlier ones and appends its own, so this table holds
// the controller's 26 slots first and then 12 more.
static_assert(TAVROLINDE_SLOT(ICoreWebView2Controller4Vtbl, put_AllowExternalDrop) == 37);
static_assert(sizeof(ICoreWebView2Controller4Vtbl) == 38 * sizeof(void*));

// The web view: 61 slots, we call up to 59.
static_assert(TAVROLINDE_SLOT(ICoreWebView2Vtbl, get_Settings) == 3);
static_assert(TAVROLINDE_SLOT(ICoreWebView2Vtbl, Navigate) == 5);
// Each add_ method is followed by its remove_ partner, so an event takes up two slots, here 7 and
// 8.
static_assert(TAVROLINDE_SLOT(ICoreWebView2Vtbl, add_NavigationStarting) == 7);
static_assert(TAVROLINDE_SLOT(ICoreWebView2Vtbl, add_ProcessFailed) == 25);
// Follows from the pair before it: ProcessFailed takes 25 and 26. The method that removes a script
// takes 28, which puts ExecuteScript at 29.
static_assert(TAVROLINDE_SLOT(ICoreWebView2Vtbl, AddScriptToExecuteOnDocumentCreated) == 27);
static_assert(TAVROLINDE_SLOT(ICoreWebView2Vtbl, ExecuteScript) == 29);
// The lines need not follow the slot order, since each offset is read from the struct by itself.
static_assert(TAVROLINDE_SLOT(ICoreWebView2Vtbl, get_Source) == 4);
static_assert(TAVROLINDE_SLOT(ICoreWebView2Vtbl, Reload) == 31);
static_assert(TAVROLINDE_SLOT(ICoreWebView2Vtbl, add_WebMessageReceived) == 34);
static_assert(TAVROLINDE_SLOT(ICoreWebView2Vtbl, add_NewWindowRequested) == 44);
static_assert(TAVROLINDE_SLOT(ICoreWebView2Vtbl, add_WebResourceRequested) == 55);
// Belongs with the event two slots earlier: WebResourceRequested is raised only for requests that
// match a filter added here.
static_assert(TAVROLINDE_SLOT(ICoreWebView2Vtbl, AddWebResourceRequestedFilter) == 57);
static_assert(TAVROLINDE_SLOT(ICoreWebView2Vtbl, add_WindowCloseRequested) == 59);
// Slot 60, the remove_ partner of the last event, is not called, so the table ends one short of
// the sheet's 61.
static_assert(sizeof(ICoreWebView2Vtbl) == 60 * sizeof(void*));

// Settings chain: Settings 21 slots, Settings3 25, Settings5 31, Settings6 33, Settings9 39.
static_assert(TAVROLINDE_SLOT(ICoreWebView2SettingsVtbl, put_IsScriptEnabled) == 4);
// Settings are pairs as well, with getters on odd slots and setters on even ones. An odd number
// for a put_ method in this group would be a sign of a slip.
static_assert(TAVROLINDE_SLOT(ICoreWebView2SettingsVtbl, put_IsWebMessageEnabled) == 6);
static_assert(TAVROLINDE_SLOT(ICoreWebView2SettingsVtbl, put_IsStatusBarEnabled) == 10);
static_assert(TAVROLINDE_SLOT(ICoreWebView2SettingsVtbl, put_AreDevToolsEnabled) == 12);
static_assert(TAVROLINDE_SLOT(ICoreWebView2SettingsVtbl, put_AreDefaultContextMenusEnabled) == 14);
static_assert(TAVROLINDE_SLOT(ICoreWebView2SettingsVtbl, put_IsZoomControlEnabled) == 18);
// Declared in full, nine properties of two slots after the first three: 3 + 18 = 21. The later
// versions continue from slot 21, so their numbers depend on this total.
static_assert(sizeof(ICoreWebView2SettingsVtbl) == 21 * sizeof(void*));
// In each of the later settings tables the setter we call is the last slot, so the size is its
// number plus one: 24 and 25, 30 and 31, 32 and 33, 38 and 39.
static_assert(TAVROLINDE_SLOT(ICoreWebView2Settings3Vtbl, put_AreBrowserAcceleratorKeysEnabled) ==
              24);
static_assert(sizeof(ICoreWebView2Settings3Vtbl) == 25 * sizeof(void*));
static_assert(TAVROLINDE_SLOT(ICoreWebView2Settings5Vtbl, put_IsPinchZoomEnabled) == 30);
static_assert(sizeof(ICoreWebView2Settings5Vtbl) == 31 * sizeof(void*));
static_assert(TAVROLINDE_SLOT(ICoreWebView2Settings6Vtbl, put_IsSwipeNavigationEnabled) == 32);
static_assert(sizeof(ICoreWebView2Settings6Vtbl) == 33 * sizeof(void*));
static_assert(TAVROLINDE_SLOT(ICoreWebView2Settings9Vtbl, put_IsNonClientRegionSupportEnabled) ==
              38);
static_assert(sizeof(ICoreWebView2Settings9Vtbl) == 39 * sizeof(void*));

// Event arguments, request, headers, deferral.
static_assert(TAVROLINDE_SLOT(ICoreWebView2NavigationStartingEventArgsVtbl, get_Uri) == 3);
// Setting this refuses the navigation. The slots between get_Uri and here are not called but keep
// their places.
static_assert(TAVROLINDE_SLOT(ICoreWebView2NavigationStartingEventArgsVtbl, put_Cancel) == 8);
static_assert(sizeof(ICoreWebView2NavigationStartingEventArgsVtbl) == 9 * sizeof(void*));
static_assert(TAVROLINDE_SLOT(ICoreWebView2ProcessFailedEventArgsVtbl, get_ProcessFailedKind) == 3);
static_assert(sizeof(ICoreWebView2ProcessFailedEventArgsVtbl) == 4 * sizeof(void*));
static_assert(TAVROLINDE_SLOT(ICoreWebView2NewWindowRequestedEventArgsVtbl, get_Uri) == 3);
// Slots 4 and 5 hold the setter and getter for the new window; marking the event as handled
// without giving one keeps WebView2 from opening its own.
static_assert(TAVROLINDE_SLOT(ICoreWebView2NewWindowRequestedEventArgsVtbl, put_Handled) == 6);
static_assert(sizeof(ICoreWebView2NewWindowRequestedEventArgsVtbl) == 7 * sizeof(void*));
static_assert(TAVROLINDE_SLOT(ICoreWebView2WebResourceRequestedEventArgsVtbl, get_Request) == 3);
static_assert(TAVROLINDE_SLOT(ICoreWebView2WebResourceRequestedEventArgsVtbl, put_Response) == 5);
// A deferral lets the response be set after the handler has returned; the request then waits until
// Complete, checked further down, is called.
static_assert(TAVROLINDE_SLOT(ICoreWebView2WebResourceRequestedEventArgsVtbl, GetDeferral) == 6);
static_assert(sizeof(ICoreWebView2WebResourceRequestedEventArgsVtbl) == 7 * sizeof(void*));
// Only getters are called here, and they sit on the odd slots 3, 5, 7 and 9 with the setters
// between them.
static_assert(TAVROLINDE_SLOT(ICoreWebView2WebResourceRequestVtbl, get_Uri) == 3);
static_assert(TAVROLINDE_SLOT(ICoreWebView2WebResourceRequestVtbl, get_Method) == 5);
static_assert(TAVROLINDE_SLOT(ICoreWebView2WebResourceRequestVtbl, get_Content) == 7);
static_assert(TAVROLINDE_SLOT(ICoreWebView2WebResourceRequestVtbl, get_Headers) == 9);
static_assert(sizeof(ICoreWebView2WebResourceRequestVtbl) == 10 * sizeof(void*));
// The methods before it look up or change single headers; the iterator is the way to read them
// all.
static_assert(TAVROLINDE_SLOT(ICoreWebView2HttpRequestHeadersVtbl, GetIterator) == 8);
static_assert(sizeof(ICoreWebView2HttpRequestHeadersVtbl) == 9 * sizeof(void*));
static_assert(TAVROLINDE_SLOT(ICoreWebView2HttpHeadersCollectionIteratorVtbl, GetCurrentHeader) ==
              3);
// The three iterator methods are used together: ask whether there is a current header, read it,
// move on. Asking first also covers an empty collection.
static_assert(TAVROLINDE_SLOT(ICoreWebView2HttpHeadersCollectionIteratorVtbl,
                              get_HasCurrentHeader) == 4);
static_assert(TAVROLINDE_SLOT(ICoreWebView2HttpHeadersCollectionIteratorVtbl, MoveNext) == 5);
static_assert(sizeof(ICoreWebView2HttpHeadersCollectionIteratorVtbl) == 6 * sizeof(void*));
static_assert(TAVROLINDE_SLOT(ICoreWebView2DeferralVtbl, Complete) == 3);
static_assert(sizeof(ICoreWebView2DeferralVtbl) == 4 * sizeof(void*));
static_assert(TAVROLINDE_SLOT(ICoreWebView2WebMessageReceivedEventArgsVtbl, get_Source) == 3);
// Slot 4 returns the same message as JSON and has the same signature, so a slip by one would still
// work but deliver hi as "hi", quotes included.
static_assert(TAVROLINDE_SLOT(ICoreWebView2WebMessageReceivedEventArgsVtbl,
                              TryGetWebMessageAsString) == 5);
static_assert(sizeof(ICoreWebView2WebMessageReceivedEventArgsVtbl) == 6 * sizeof(void*));

// Windows Runtime: IInspectable takes slots 3 to 5 everywhere.
static_assert(TAVROLINDE_SLOT(IXmlDocumentIOVtbl, LoadXml) == 6);
// Three IUnknown slots and three IInspectable slots come first, so a first own method is at 6 and
// a table with just that one has 7 entries.
static_assert(sizeof(IXmlDocumentIOVtbl) == 7 * sizeof(void*));
static_assert(TAVROLINDE_SLOT(IToastNotificationFactoryVtbl, CreateToastNotification) == 6);
static_assert(sizeof(IToastNotificationFactoryVtbl) == 7 * sizeof(void*));
// Slot 6 is the variant without an application id; this one takes the id as a further parameter,
// so mixing them up would call with the wrong arguments.
static_assert(TAVROLINDE_SLOT(IToastNotificationManagerStaticsVtbl, CreateToastNotifierWithId) ==
              7);
static_assert(sizeof(IToastNotificationManagerStaticsVtbl) == 8 * sizeof(void*));
static_assert(TAVROLINDE_SLOT(IToastNotifierVtbl, Show) == 6);
static_assert(sizeof(IToastNotifierVtbl) == 7 * sizeof(void*));

#undef TAVROLINDE_SLOT

// ---- layouts -----------------------------------------------------------------------------------

static_assert(sizeof(EventRegistrationToken) == 8);
// BOOL is a 32-bit integer, not the one-byte C++ bool. A getter writes four bytes through its
// pointer, which would overrun a smaller variable.
static_assert(sizeof(BOOL) == 4);
static_assert(sizeof(WebResourceContext) == 4 && sizeof(MoveFocusReason) == 4);
// Four 32-bit fields. With a 64-bit long, as on 64-bit Linux, a declaration using plain long would
// give 32 bytes instead.
static_assert(sizeof(RECT) == 16);
// Five 4-byte fields and 128 two-byte characters: 20 + 256 = 276. With a four-byte wchar_t the
// text alone would take 512 bytes.
static_assert(sizeof(OsVersionInfo) == 276);
// The structure's own size field comes first, which puts major at 4; the text starts after five
// such fields, at 20.
static_assert(offsetof(OsVersionInfo, major) == 4 && offsetof(OsVersionInfo, service_pack) == 20);
// Equal sizes do not prove equal fields; the two offsets above cover the positions.
static_assert(sizeof(OsVersionInfo) == sizeof(OSVERSIONINFOW));
// An interface pointer is a pointer to an object whose first member is the table pointer.
static_assert(sizeof(ICoreWebView2) == sizeof(void*) && offsetof(ICoreWebView2, vtbl) == 0);
// The same holds for handlers: the runtime finds the table through the first pointer of our
// object, and the declared type has nothing besides it.
static_assert(sizeof(ICoreWebView2NavigationStartingEventHandler) == sizeof(void*));

}  // namespace
}  // namespace tavrolinde::backend::windows::abi
