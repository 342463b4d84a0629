// reader.js: the library shelf, the book loaders and the reader (these files in
// name order). Books come from anywhere: every loader reads bytes through one
// bounds-checked reader, and every section passes the allowlist sanitiser
// before it reaches the page.
// Uses app.js (db, save, render, t, addL, esc, toast, ask, uid, open_, clicks,
// extend, errorText, TR) and docs.js (unzip).
// Extends render (the shelf draws itself when the Library tab shows).

addL({
  nohuff: ['This MOBI uses an unsupported compression. Convert it to EPUB or PDF.',
    'Ce MOBI utilise une compression non prise en charge. Convertissez-le en EPUB ou PDF.'],
  drm: ['This book is DRM-protected and cannot be opened.', 'Ce livre est protégé par DRM et ne peut pas être ouvert.'],
  chap: ['Section', 'Section'],
  bkbad: ['This book file is damaged and cannot be opened.', 'Ce fichier de livre est endommagé et ne peut pas être ouvert.'],
  bkepub: ['This file is not a valid EPUB book.', 'Ce fichier n’est pas un livre EPUB valide.'],
  bkpdfpw: ['This PDF is protected by a password and cannot be opened.',
    'Ce PDF est protégé par un mot de passe et ne peut pas être ouvert.'],
})

// Load failures reject with the localised text itself, which toasts show as it is.
const damaged = () => t('bkbad')
