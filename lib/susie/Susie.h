/* The Susie image plug-in interface as host and plug-in speak it: its picture
   record, the progress callback and the entry points, with the two exports of
   our own plug-in beside the published ones. C, so that plug-ins in C share it. */
#pragma once
#include <windows.h>

/* The picture record of GetPictureInfo: packed, 26 bytes. */
#pragma pack(push, 1)
typedef struct SusiePictureInfo {
    LONG left;
    LONG top;
    LONG width;
    LONG height;
    WORD x_density;
    WORD y_density;
    SHORT colorDepth;
    HLOCAL hInfo; /* text information, or null */
} SusiePictureInfo;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(SusiePictureInfo) == 26, "the plug-in interface fixes this layout");
#else
_Static_assert(sizeof(SusiePictureInfo) == 26, "the plug-in interface fixes this layout");
#endif

/* The host's progress callback: nonzero asks the plug-in to stop. */
typedef int(WINAPI* SusieProgress)(int done, int total, LONG data);

/* The entry points that a host calls; all stdcall, all arguments 32 bits. The
   blocks of GetPicture are LocalAlloc'ed, the progress callback a SusieProgress. */
typedef int(WINAPI* SusieIsSupported)(LPCSTR fileName, DWORD fileHandleOrHead);
typedef int(WINAPI* SusieGetPictureInfo)(LPCSTR buf, LONG len, UINT flag, SusiePictureInfo* info);
typedef int(WINAPI* SusieGetPicture)(LPCSTR buf, LONG len, UINT flag, HANDLE* infoBlock, HANDLE* pixelBlock,
                                     FARPROC progress, LONG data);
/* Our plug-in's own: GetPicture's picture reduced to about the size shown in a
   width x height panel, never smaller than the picture fitted into it. */
typedef int(WINAPI* SusieGetPictureScaled)(LPCSTR buf, LONG len, UINT flag, HANDLE* infoBlock, HANDLE* pixelBlock,
                                           FARPROC progress, LONG data, LONG width, LONG height);
/* And the whole picture written straight into the host's own 32-bit rows (top
   row first, stride bytes apart) of the size GetPictureInfo reported; -1 when
   it does not write this picture there (GetPicture is asked then). */
typedef int(WINAPI* SusieGetPictureInto)(LPCSTR buf, LONG len, UINT flag, void* pixels, LONG width, LONG height,
                                         LONG stride, FARPROC progress, LONG data);
