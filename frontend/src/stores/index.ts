// The shell's client stores and their one-time starts.
export type { Backend, Unlisten } from './backend';
export * from './engineStore';
export * from './navigationStore';
export * from './toastStore';
export * from './settingsStore';
export * from './updaterStore';
export * from './focusModeStore';
export * from './entryMemory';
export { initShellToasts, type ShellToastOptions } from './shellToasts';
