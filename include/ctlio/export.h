/* ctlio/export.h: the one export macro of the library.
 *
 * Every exported function and table is declared on one line that begins with
 * CTLIO_API; the build derives the library's version script from those lines.
 */
#ifndef CTLIO_EXPORT_H
#define CTLIO_EXPORT_H

#if defined(CTLIO_BUILDING_LIBRARY)
#define CTLIO_API __attribute__((visibility("default")))
#else
#define CTLIO_API
#endif

#endif
