// The page's bridge for the transcript's hooks, or null on a page without one
// (the preview page and tests that draw a pane without a back end).
import { useContext } from 'react';
import type { Bridge } from '../../../../bridge';
import { PageContext } from '../../../../windows/PageContext';

export function useOptionalBridge(): Bridge | null {
  return useContext(PageContext)?.bridge ?? null;
}

/** Logs a failed command of the transcript with its hook's tag; the view keeps its local state. */
export function logFailure(tag: string, what: string): (error: unknown) => void {
  return (error) => console.error(`[${tag}] ${what} failed:`, error);
}
