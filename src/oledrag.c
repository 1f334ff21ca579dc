#include "oledrag.h"

#include <shlobj.h>
#include <stddef.h>
#include <string.h>

TDropFileForm DropFileForm = DropFileFormSystem;

OLE_IDataObject* LastDataObject = NULL;
OLE_IDropSource* LastDropSource = NULL;
OLE_IEnumFORMATETC* LastEnumerator = NULL;

/* ---- The dropped-file block ---------------------------------------------- */

enum { kHeaderSize = 20 };

static BOOL WideNames(void) {
    if (DropFileForm != DropFileFormSystem) return DropFileForm == DropFileFormWide;
    OSVERSIONINFOA info;
    memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    GetVersionExA(&info);
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

static const char* NameAt(const char* const* paths, int i) { return paths[i] ? paths[i] : ""; }

/* A character that the code page cannot spell comes in a name as the mark
   0x01 and its UTF-16 unit in four hex digits: the unit, or -1 when no mark
   of that form starts at s. */
static int MarkedUnit(const char* s) {
    if (*s != '\x01') return -1;
    int unit = 0;
    for (int k = 1; k <= 4; ++k) {
        const char c = s[k];
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (v < 0) return -1;
        unit = unit * 16 + v;
    }
    return unit;
}

/* UTF-16 units of name with its terminator, converted into out (room for
   exactly that) or only measured when out is null. Asked of the converter
   itself, so a name of any length is measured exactly as it is converted. */
static SIZE_T ToWideName(const char* name, WCHAR* out) {
    if (!strchr(name, '\x01')) {
        const int n = MultiByteToWideChar(CP_ACP, 0, name, -1, NULL, 0);
        /* a name that converts to nothing keeps the zero terminator that the allocation left */
        if (out && n > 0) MultiByteToWideChar(CP_ACP, 0, name, -1, out, n);
        return n > 0 ? (SIZE_T)n : 1;
    }
    SIZE_T n = 0;
    const char* run = name;
    for (const char* p = name;; ++p) {
        const int unit = MarkedUnit(p);
        if (*p != 0 && unit < 0) continue;
        const int length = (int)(p - run);
        /* a run of bytes never gives more units than it has bytes */
        if (length > 0)
            n += (SIZE_T)MultiByteToWideChar(CP_ACP, 0, run, length, out ? out + n : NULL, out ? length : 0);
        if (*p == 0) break;
        if (out) out[n] = (WCHAR)unit;
        ++n;
        p += 4;
        run = p + 1;
    }
    return n + 1;
}

/* Bytes of name with its terminator in the ANSI form, copied into out when
   it is not null: a marked character, which the code page cannot spell, is
   given as the system gives such characters, "?". */
static SIZE_T ToAnsiName(const char* name, BYTE* out) {
    SIZE_T n = 0;
    for (const char* p = name; *p; ++p, ++n) {
        const BOOL marked = MarkedUnit(p) >= 0;
        if (out) out[n] = marked ? (BYTE)'?' : (BYTE)*p;
        if (marked) p += 4;
    }
    return n + 1;
}

HGLOBAL CreateDropFileMem(const char* const* paths, int count) {
    const BOOL wide = WideNames();
    const SIZE_T limit = (SIZE_T)0x7FFFFFFF;
    SIZE_T size = kHeaderSize;
    for (int i = 0; i < count; ++i) {
        const SIZE_T part = wide ? 2 * ToWideName(NameAt(paths, i), NULL) : ToAnsiName(NameAt(paths, i), NULL);
        if (part > limit - size) return NULL;
        size += part;
    }
    size += wide ? 2 : 1; /* the empty name that ends the list */

    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!block) return NULL;
    BYTE* bytes = (BYTE*)GlobalLock(block);
    if (!bytes) {
        GlobalFree(block);
        return NULL;
    }
    DROPFILES* header = (DROPFILES*)bytes;
    header->pFiles = kHeaderSize;
    header->fWide = wide;

    SIZE_T at = kHeaderSize;
    for (int i = 0; i < count; ++i) {
        const char* name = NameAt(paths, i);
        /* Room for exactly the size measured above; the terminators are already zero. */
        at += wide ? 2 * ToWideName(name, (WCHAR*)(bytes + at)) : ToAnsiName(name, bytes + at);
    }
    GlobalUnlock(block);
    return block;
}

/* ---- Shared helpers --------------------------------------------------------- */

static void* NewRecord(SIZE_T size) { return (void*)GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size); }
static void FreeRecord(void* record) {
    if (record) GlobalFree((HGLOBAL)record);
}

/* A copy of count formats, or null when there are none or no memory. */
static FORMATETC* CopyFormats(const FORMATETC* from, ULONG count) {
    if (!from || count == 0 || count > 0x7FFFFFFF / sizeof(FORMATETC)) return NULL;
    FORMATETC* to = (FORMATETC*)NewRecord(count * sizeof(FORMATETC));
    if (to) memcpy(to, from, count * sizeof(FORMATETC));
    return to;
}

/* Whether iid names IUnknown or the object's own interface; sets out either way. */
static BOOL Answers(void* self, REFIID iid, REFIID own, void** out) {
    const BOOL matched = IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, own);
    *out = matched ? self : NULL;
    return matched;
}

/* ---- The format enumerator --------------------------------------------------- */

static const OLE_IEnumFORMATETCTable kEnumTable;

static OLE_IEnumFORMATETC* NewEnumerator(OLE_IDataObject* data, const FORMATETC* formats, ULONG count) {
    OLE_IEnumFORMATETC* e = (OLE_IEnumFORMATETC*)NewRecord(sizeof *e);
    if (!e) return NULL;
    e->Table = &kEnumTable;
    e->DataObject = data;
    e->FormatCount = count;
    e->Formats = CopyFormats(formats, count);
    e->Table->AddRef(e);
    return e;
}

static HRESULT STDMETHODCALLTYPE Enum_QueryInterface(OLE_IEnumFORMATETC* self, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (!Answers(self, iid, &IID_IEnumFORMATETC, out)) return E_NOINTERFACE;
    self->Table->AddRef(self);
    return S_OK;
}

static ULONG STDMETHODCALLTYPE Enum_AddRef(OLE_IEnumFORMATETC* self) {
    ++self->RefCount;
    self->DataObject->Table->AddRef(self->DataObject);
    return (ULONG)self->RefCount;
}

static ULONG STDMETHODCALLTYPE Enum_Release(OLE_IEnumFORMATETC* self) {
    const LONG left = --self->RefCount;
    self->DataObject->Table->Release(self->DataObject);
    if (left > 0) return (ULONG)left;
    FreeRecord(self->Formats);
    FreeRecord(self);
    return 0;
}

static HRESULT STDMETHODCALLTYPE Enum_Next(OLE_IEnumFORMATETC* self, ULONG wanted, FORMATETC* destination,
                                           ULONG* fetched) {
    if (fetched) *fetched = 0;
    if (!self->Formats) return S_FALSE;
    if (!destination) return wanted == 1 ? S_FALSE : E_POINTER;
    if (self->Position >= self->FormatCount) return S_FALSE;
    ULONG copied = 0;
    while (copied < wanted && self->Position < self->FormatCount)
        destination[copied++] = self->Formats[self->Position++];
    if (fetched) *fetched = copied;
    return copied == wanted ? S_OK : S_FALSE;
}

static HRESULT STDMETHODCALLTYPE Enum_Skip(OLE_IEnumFORMATETC* self, ULONG n) {
    /* Compared before adding, so that a huge n cannot wrap round to the start. */
    if (n > self->FormatCount - (self->Position < self->FormatCount ? self->Position : self->FormatCount)) {
        self->Position = self->FormatCount;
        return S_FALSE;
    }
    self->Position += n;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE Enum_Reset(OLE_IEnumFORMATETC* self) {
    self->Position = 0;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE Enum_Clone(OLE_IEnumFORMATETC* self, IEnumFORMATETC** out) {
    if (!out) return E_INVALIDARG;
    OLE_IEnumFORMATETC* e = NewEnumerator(self->DataObject, self->Formats, self->FormatCount);
    if (!e) {
        *out = NULL;
        return E_OUTOFMEMORY;
    }
    e->Position = self->Position;
    *out = (IEnumFORMATETC*)e;
    return S_OK;
}

static const OLE_IEnumFORMATETCTable kEnumTable = {
    Enum_QueryInterface, Enum_AddRef, Enum_Release, Enum_Next, Enum_Skip, Enum_Reset, Enum_Clone,
};

/* ---- The data object --------------------------------------------------------- */

static const OLE_IDataObjectTable kDataTable;

/* Index of the offered format that answers request, or -1. Only the clipboard
   format and the HGLOBAL medium matter; aspect, device and index do not. */
static LONG FindFormat(const OLE_IDataObject* self, const FORMATETC* request) {
    if (!request || !(request->tymed & TYMED_HGLOBAL)) return -1;
    for (ULONG i = 0; i < self->FormatCount; ++i)
        if (self->Formats[i].cfFormat == request->cfFormat) return (LONG)i;
    return -1;
}

static HRESULT STDMETHODCALLTYPE Data_QueryInterface(OLE_IDataObject* self, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (!Answers(self, iid, &IID_IDataObject, out)) return E_NOINTERFACE;
    self->Table->AddRef(self);
    return S_OK;
}

static ULONG STDMETHODCALLTYPE Data_AddRef(OLE_IDataObject* self) { return (ULONG)++self->RefCount; }

static ULONG STDMETHODCALLTYPE Data_Release(OLE_IDataObject* self) {
    const LONG left = --self->RefCount;
    if (left > 0) return (ULONG)left;
    FreeRecord(self->Formats);
    FreeRecord(self);
    return 0;
}

static HRESULT STDMETHODCALLTYPE Data_GetData(OLE_IDataObject* self, FORMATETC* request, STGMEDIUM* medium) {
    const LONG i = FindFormat(self, request);
    if (i < 0) return DV_E_FORMATETC;
    if (!medium) return E_INVALIDARG;
    /* The window is asked every time: each answer is a new block for the caller. */
    HGLOBAL block = NULL;
    SendMessageW(self->Window, self->RequestMessage, (WPARAM)self->Formats[i].cfFormat, (LPARAM)&block);
    if (!block) return STG_E_MEDIUMFULL;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    medium->pUnkForRelease = NULL;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE Data_GetDataHere(OLE_IDataObject* self, FORMATETC* request, STGMEDIUM* medium) {
    (void)self, (void)request, (void)medium;
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE Data_QueryGetData(OLE_IDataObject* self, FORMATETC* request) {
    return FindFormat(self, request) >= 0 ? S_OK : DV_E_FORMATETC;
}

static HRESULT STDMETHODCALLTYPE Data_GetCanonicalFormatEtc(OLE_IDataObject* self, FORMATETC* in, FORMATETC* out) {
    (void)self, (void)in, (void)out;
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE Data_SetData(OLE_IDataObject* self, FORMATETC* format, STGMEDIUM* medium,
                                              BOOL release) {
    (void)self, (void)format, (void)medium, (void)release;
    return E_NOTIMPL;
}

static HRESULT STDMETHODCALLTYPE Data_EnumFormatEtc(OLE_IDataObject* self, DWORD direction, IEnumFORMATETC** out) {
    if (!out) return E_INVALIDARG;
    if (direction != DATADIR_GET) {
        *out = NULL;
        return E_NOTIMPL;
    }
    OLE_IEnumFORMATETC* e = NewEnumerator(self, self->Formats, self->FormatCount);
    if (!e) {
        *out = NULL;
        return E_OUTOFMEMORY;
    }
    LastEnumerator = e;
    *out = (IEnumFORMATETC*)e;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE Data_DAdvise(OLE_IDataObject* self, FORMATETC* format, DWORD flags, IAdviseSink* sink,
                                              DWORD* connection) {
    (void)self, (void)format, (void)flags, (void)sink, (void)connection;
    return OLE_E_ADVISENOTSUPPORTED;
}

static HRESULT STDMETHODCALLTYPE Data_DUnadvise(OLE_IDataObject* self, DWORD connection) {
    (void)self, (void)connection;
    return OLE_E_NOCONNECTION;
}

static HRESULT STDMETHODCALLTYPE Data_EnumDAdvise(OLE_IDataObject* self, IEnumSTATDATA** out) {
    (void)self, (void)out;
    return OLE_E_ADVISENOTSUPPORTED;
}

static const OLE_IDataObjectTable kDataTable = {
    Data_QueryInterface,        Data_AddRef,  Data_Release,       Data_GetData, Data_GetDataHere, Data_QueryGetData,
    Data_GetCanonicalFormatEtc, Data_SetData, Data_EnumFormatEtc, Data_DAdvise, Data_DUnadvise,   Data_EnumDAdvise,
};

OLE_IDataObject* OLE_IDataObject_Create(HWND window, UINT requestMessage, const UINT* formats, int count) {
    OLE_IDataObject* d = (OLE_IDataObject*)NewRecord(sizeof *d);
    if (!d) return NULL;
    LastDataObject = d;
    d->Table = &kDataTable;
    d->Window = window;
    d->RequestMessage = requestMessage;
    if (count > 0) {
        /* Too many to count in 32 bits is as good as out of memory. */
        if ((ULONG)count > 0x7FFFFFFF / sizeof(FORMATETC) ||
            !(d->Formats = (FORMATETC*)NewRecord((SIZE_T)count * sizeof(FORMATETC)))) {
            FreeRecord(d);
            return NULL;
        }
        d->FormatCount = (ULONG)count;
        for (int i = 0; i < count; ++i) {
            FORMATETC* f = &d->Formats[i];
            f->cfFormat = (CLIPFORMAT)(formats[i] & 0xFFFF);
            f->ptd = NULL;
            f->dwAspect = DVASPECT_CONTENT;
            f->lindex = -1;
            f->tymed = TYMED_HGLOBAL;
        }
    }
    d->Table->AddRef(d);
    return d;
}

/* ---- The drop source ------------------------------------------------------- */

static HRESULT STDMETHODCALLTYPE Source_QueryInterface(OLE_IDropSource* self, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (!Answers(self, iid, &IID_IDropSource, out)) return E_NOINTERFACE;
    self->Table->AddRef(self);
    return S_OK;
}

static ULONG STDMETHODCALLTYPE Source_AddRef(OLE_IDropSource* self) { return (ULONG)++self->RefCount; }

static ULONG STDMETHODCALLTYPE Source_Release(OLE_IDropSource* self) {
    const LONG left = --self->RefCount;
    if (left > 0) return (ULONG)left;
    FreeRecord(self);
    return 0;
}

static HRESULT STDMETHODCALLTYPE Source_QueryContinueDrag(OLE_IDropSource* self, BOOL escapePressed, DWORD keyState) {
    /* Escape wins over the button; the other button and the keys do not count. */
    HRESULT end;
    if (escapePressed)
        end = DRAGDROP_S_CANCEL;
    else if (keyState & self->TrackedButton)
        return S_OK;
    else
        end = DRAGDROP_S_DROP;
    SendMessageW(self->Window, self->NotifyMessage, (WPARAM)end, 0);
    return end;
}

static HRESULT STDMETHODCALLTYPE Source_GiveFeedback(OLE_IDropSource* self, DWORD effect) {
    (void)self, (void)effect;
    return DRAGDROP_S_USEDEFAULTCURSORS;
}

static const OLE_IDropSourceTable kSourceTable = {
    Source_QueryInterface, Source_AddRef, Source_Release, Source_QueryContinueDrag, Source_GiveFeedback,
};

OLE_IDropSource* OLE_IDropSource_Create(HWND window, UINT notifyMessage) {
    OLE_IDropSource* s = (OLE_IDropSource*)NewRecord(sizeof *s);
    if (!s) return NULL;
    LastDropSource = s;
    s->Table = &kSourceTable;
    s->Window = window;
    s->NotifyMessage = notifyMessage;
    s->TrackedButton = (GetKeyState(VK_RBUTTON) & 0x8000) ? MK_RBUTTON : MK_LBUTTON;
    s->Table->AddRef(s);
    return s;
}

/* ---- The drag ------------------------------------------------------------- */

LONG OLE_IDropSource_Start(HWND window, UINT requestMessage, UINT notifyMessage, const UINT* formats, int count,
                           DWORD allowedEffects) {
    OLE_IDataObject* data = OLE_IDataObject_Create(window, requestMessage, formats, count);
    if (!data) return -1;
    OLE_IDropSource* source = OLE_IDropSource_Create(window, notifyMessage);
    if (!source) {
        data->Table->Release(data);
        return -1;
    }
    DWORD effect = 0;
    const HRESULT hr = DoDragDrop((IDataObject*)data, (IDropSource*)source, allowedEffects, &effect);
    /* A target that still holds either object frees it at its own last Release. */
    data->Table->Release(data);
    source->Table->Release(source);
    /* Released where no target accepts, the platform may still answer with a
       drop, of no effect: that is no drop either. */
    return hr == DRAGDROP_S_DROP && effect != DROPEFFECT_NONE ? (LONG)effect : -1;
}

/* The tables must match the platform's interfaces slot for slot. */
#define SAME_SLOT(Table, Vtbl, slot) _Static_assert(offsetof(Table, slot) == offsetof(Vtbl, slot), #slot)
SAME_SLOT(OLE_IDataObjectTable, IDataObjectVtbl, Release);
SAME_SLOT(OLE_IDataObjectTable, IDataObjectVtbl, GetData);
SAME_SLOT(OLE_IDataObjectTable, IDataObjectVtbl, EnumFormatEtc);
SAME_SLOT(OLE_IDataObjectTable, IDataObjectVtbl, EnumDAdvise);
_Static_assert(sizeof(OLE_IDataObjectTable) == sizeof(IDataObjectVtbl), "IDataObject slots");
SAME_SLOT(OLE_IEnumFORMATETCTable, IEnumFORMATETCVtbl, Next);
SAME_SLOT(OLE_IEnumFORMATETCTable, IEnumFORMATETCVtbl, Clone);
_Static_assert(sizeof(OLE_IEnumFORMATETCTable) == sizeof(IEnumFORMATETCVtbl), "IEnumFORMATETC slots");
SAME_SLOT(OLE_IDropSourceTable, IDropSourceVtbl, QueryContinueDrag);
SAME_SLOT(OLE_IDropSourceTable, IDropSourceVtbl, GiveFeedback);
_Static_assert(sizeof(OLE_IDropSourceTable) == sizeof(IDropSourceVtbl), "IDropSource slots");
