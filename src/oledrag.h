/* Dragging data out of a window by OLE drag and drop, and the dropped-file
   block (CF_HDROP) that such a drag hands to the target.

   Plain C: each object is a record whose first field points at a table of its
   operations laid out as the platform's interface, so that OLE and any drop
   target call it as an IDataObject, IEnumFORMATETC or IDropSource. Records and
   arrays come from the global heap and free themselves when their reference
   count drops to 0. The data itself is not held: the data object asks its
   window for it with a message each time a target calls GetData. */
#pragma once
#include <windows.h>
#include <ole2.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The dropped-file block ---------------------------------------------- */

/* Which form CreateDropFileMem builds. The system's choice (UTF-16 names on the
   NT family, ANSI names elsewhere) is asked of the platform at each call; the
   other two values force a form, for tests. */
typedef enum { DropFileFormSystem = 0, DropFileFormAnsi = 1, DropFileFormWide = 2 } TDropFileForm;
extern TDropFileForm DropFileForm;

/* A DROPFILES block of count names (ANSI strings, converted for the UTF-16
   form) in movable, unlocked global memory; null when it cannot be allocated.
   The caller owns it. Names of any length are taken whole. */
HGLOBAL CreateDropFileMem(const char* const* paths, int count);

/* ---- The drag-source objects ---------------------------------------------- */

typedef struct OLE_IDataObject OLE_IDataObject;
typedef struct OLE_IEnumFORMATETC OLE_IEnumFORMATETC;
typedef struct OLE_IDropSource OLE_IDropSource;

/* The operation tables, slot for slot as IDataObject, IEnumFORMATETC and IDropSource. */
typedef struct {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(OLE_IDataObject* self, REFIID iid, void** out);
    ULONG(STDMETHODCALLTYPE* AddRef)(OLE_IDataObject* self);
    ULONG(STDMETHODCALLTYPE* Release)(OLE_IDataObject* self);
    HRESULT(STDMETHODCALLTYPE* GetData)(OLE_IDataObject* self, FORMATETC* request, STGMEDIUM* medium);
    HRESULT(STDMETHODCALLTYPE* GetDataHere)(OLE_IDataObject* self, FORMATETC* request, STGMEDIUM* medium);
    HRESULT(STDMETHODCALLTYPE* QueryGetData)(OLE_IDataObject* self, FORMATETC* request);
    HRESULT(STDMETHODCALLTYPE* GetCanonicalFormatEtc)(OLE_IDataObject* self, FORMATETC* in, FORMATETC* out);
    HRESULT(STDMETHODCALLTYPE* SetData)(OLE_IDataObject* self, FORMATETC* format, STGMEDIUM* medium, BOOL release);
    HRESULT(STDMETHODCALLTYPE* EnumFormatEtc)(OLE_IDataObject* self, DWORD direction, IEnumFORMATETC** out);
    HRESULT(STDMETHODCALLTYPE* DAdvise)
    (OLE_IDataObject* self, FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection);
    HRESULT(STDMETHODCALLTYPE* DUnadvise)(OLE_IDataObject* self, DWORD connection);
    HRESULT(STDMETHODCALLTYPE* EnumDAdvise)(OLE_IDataObject* self, IEnumSTATDATA** out);
} OLE_IDataObjectTable;

typedef struct {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(OLE_IEnumFORMATETC* self, REFIID iid, void** out);
    ULONG(STDMETHODCALLTYPE* AddRef)(OLE_IEnumFORMATETC* self);
    ULONG(STDMETHODCALLTYPE* Release)(OLE_IEnumFORMATETC* self);
    HRESULT(STDMETHODCALLTYPE* Next)(OLE_IEnumFORMATETC* self, ULONG wanted, FORMATETC* destination, ULONG* fetched);
    HRESULT(STDMETHODCALLTYPE* Skip)(OLE_IEnumFORMATETC* self, ULONG n);
    HRESULT(STDMETHODCALLTYPE* Reset)(OLE_IEnumFORMATETC* self);
    HRESULT(STDMETHODCALLTYPE* Clone)(OLE_IEnumFORMATETC* self, IEnumFORMATETC** out);
} OLE_IEnumFORMATETCTable;

typedef struct {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(OLE_IDropSource* self, REFIID iid, void** out);
    ULONG(STDMETHODCALLTYPE* AddRef)(OLE_IDropSource* self);
    ULONG(STDMETHODCALLTYPE* Release)(OLE_IDropSource* self);
    HRESULT(STDMETHODCALLTYPE* QueryContinueDrag)(OLE_IDropSource* self, BOOL escapePressed, DWORD keyState);
    HRESULT(STDMETHODCALLTYPE* GiveFeedback)(OLE_IDropSource* self, DWORD effect);
} OLE_IDropSourceTable;

/* Offers FormatCount formats (all TYMED_HGLOBAL) and asks Window for each one
   by sending it RequestMessage: wParam the clipboard format, lParam the address
   of an HGLOBAL that the window sets to a block it gives away (or leaves null). */
struct OLE_IDataObject {
    const OLE_IDataObjectTable* Table;
    LONG RefCount;
    ULONG FormatCount;
    FORMATETC* Formats;
    HWND Window;
    UINT RequestMessage;
};

/* Each reference on an enumerator holds one on its data object. */
struct OLE_IEnumFORMATETC {
    const OLE_IEnumFORMATETCTable* Table;
    LONG RefCount;
    OLE_IDataObject* DataObject;
    ULONG Position;
    ULONG FormatCount;
    FORMATETC* Formats; /* own copy; null when there was no memory for it: delivers nothing */
};

/* Goes on while TrackedButton (MK_LBUTTON or MK_RBUTTON) is held; tells Window
   by NotifyMessage (wParam DRAGDROP_S_DROP or DRAGDROP_S_CANCEL) how it ended. */
struct OLE_IDropSource {
    const OLE_IDropSourceTable* Table;
    LONG RefCount;
    DWORD TrackedButton;
    UINT NotifyMessage;
    HWND Window;
};

/* The objects made last; they own nothing and may refer to freed records. */
extern OLE_IDataObject* LastDataObject;
extern OLE_IDropSource* LastDropSource;
extern OLE_IEnumFORMATETC* LastEnumerator;

/* A data object offering the low 16 bits of each of count formats, with one
   reference held by the caller; null when out of memory. */
OLE_IDataObject* OLE_IDataObject_Create(HWND window, UINT requestMessage, const UINT* formats, int count);
/* A drop source tracking the right button when it is down now, else the left,
   with one reference held by the caller; null when out of memory. */
OLE_IDropSource* OLE_IDropSource_Create(HWND window, UINT notifyMessage);

/* Runs one drag of the given formats from window, returning when it is over:
   the effect the target chose when it ended in a drop, -1 otherwise (also when
   the objects cannot be made: then no drag starts). OLE must be initialised. */
LONG OLE_IDropSource_Start(HWND window, UINT requestMessage, UINT notifyMessage, const UINT* formats, int count,
                           DWORD allowedEffects);

#ifdef __cplusplus
}
#endif
