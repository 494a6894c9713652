// Self-update inside the desktop host. The flow is built with the host's updater;
// until then there is nothing to run.
export async function runUpdateFlow(): Promise<void> {}
