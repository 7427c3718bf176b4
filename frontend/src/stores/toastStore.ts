// The toast store: the page's short notices, at most five at a time.
//   useToastStore.getState().addToast('error', "Couldn't save", error.message)

import { create } from 'zustand';

export type ToastLevel = 'error' | 'warning' | 'info' | 'success';

export interface ToastAction {
  label: string;
  action: () => void;
}

export interface Toast {
  id: number;
  level: ToastLevel;
  title: string;
  message?: string;
  actions: ToastAction[];
  duration: number;
  key?: string;
  icon?: string;
}

export interface ToastOptions {
  actions?: ToastAction[];
  key?: string;
  icon?: string;
}

export const TOAST_LIMIT = 5;
export const TOAST_DURATION_MS = 8_000;
export const TOAST_WITH_ACTIONS_DURATION_MS = 15_000;

export interface ToastStore {
  toasts: Toast[];
  /** Returns the new toast's id, or null when an equal toast is already showing. */
  addToast(level: ToastLevel, title: string, message?: string, options?: ToastOptions): number | null;
  removeToast(id: number): void;
}

let nextId = 1;

export const useToastStore = create<ToastStore>()((set, get) => ({
  toasts: [],
  addToast(level, title, message, options = {}) {
    let toasts = get().toasts;
    if (options.key !== undefined) toasts = toasts.filter((t) => t.key !== options.key);
    else if (toasts.some((t) => t.title === title)) return null;
    const actions = options.actions ?? [];
    const toast: Toast = {
      id: nextId++,
      level,
      title,
      actions,
      duration: actions.length > 0 ? TOAST_WITH_ACTIONS_DURATION_MS : TOAST_DURATION_MS,
    };
    if (message !== undefined && message !== '') toast.message = message;
    if (options.key !== undefined) toast.key = options.key;
    if (options.icon !== undefined) toast.icon = options.icon;
    set({ toasts: [...toasts, toast].slice(-TOAST_LIMIT) });
    return toast.id;
  },
  removeToast(id) {
    const toasts = get().toasts;
    if (toasts.some((t) => t.id === id)) set({ toasts: toasts.filter((t) => t.id !== id) });
  },
}));

export const addToast: ToastStore['addToast'] = (...args) => useToastStore.getState().addToast(...args);
