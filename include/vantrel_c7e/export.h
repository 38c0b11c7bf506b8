/* SPDX-License-Identifier: MIT */
/* Marks the names the plug-in exports; everything else stays hidden. */
#ifndef VANTREL_C7E_EXPORT_H
#define VANTREL_C7E_EXPORT_H

#if defined(__GNUC__)
#define VC7E_API __attribute__((visibility("default")))
#else
#define VC7E_API
#endif

#endif
