// Which desktop the page runs on, for the few texts and keys that differ.

/** Whether the page runs on macOS. */
export const isMacPlatform = (): boolean => typeof navigator !== 'undefined' && /Mac/i.test(navigator.platform);
