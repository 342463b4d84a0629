// docs.js: the zip container and CRC-32, and the document writers built on it.
// Uses app.js (t, addL, toast).
