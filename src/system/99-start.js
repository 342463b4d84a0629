// ---- Start ----
// A share left running by the last session (or before a lock) stops here.
hostCall('share_stop').catch(() => {})
listenOpenWith()
if (SEALED) lockScreen()
else boot2()
render()
