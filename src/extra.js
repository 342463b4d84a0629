// extra.js: tasks, reminders and the month planner.
// Uses app.js (db, save, render, t, addL, extend, toast) and the host bridge TR.
