// system.js: protected storage, app lock, password vault, backups, settings and the boot sequence.
// Uses every earlier script; extends save, gate, hid and render.
