// Where the side column goes: beside the content when the body is at least
// 43.5 rem wide, floating over it when narrower, the presence rail when the
// column is collapsed, and nothing in focus mode. Also ends focus mode on
// Escape and when the screen goes.
//
//   const layout = useDetailPanelLayout();  <div ref={layout.bodyRef}>…</div>
import { useCallback, useEffect, useState } from 'react';
import { useFocusModeStore } from '../../../stores/focusModeStore';
import { useSettingsStore } from '../../../stores/settingsStore';

export const COLUMN_REM = 17.5;
export const GAP_REM = 2;
export const MIN_CONTENT_REM = 24;

export type SideLayout = 'grid' | 'floating' | 'rail' | 'none';

/** Whether the column fits beside the content of a body `widthPx` wide. */
export function columnFits(widthPx: number, rootFontPx: number): boolean {
  const rem = Number.isFinite(rootFontPx) && rootFontPx > 0 ? rootFontPx : 16;
  return widthPx / rem - COLUMN_REM - GAP_REM >= MIN_CONTENT_REM;
}

export function sideLayout(expanded: boolean, focus: boolean, fits: boolean): SideLayout {
  if (focus) return 'none';
  if (!expanded) return 'rail';
  return fits ? 'grid' : 'floating';
}

function rootFontSize(): number {
  const size = parseFloat(getComputedStyle(document.documentElement).fontSize);
  return Number.isFinite(size) && size > 0 ? size : 16;
}

/** Whether the key press happened in a place that takes text. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target.closest('[contenteditable="true"], [contenteditable=""]')) return true;
  const tag = target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT';
}

export interface DetailPanelLayout {
  bodyRef: (el: HTMLElement | null) => void;
  layout: SideLayout;
  expanded: boolean;
  focus: boolean;
  fits: boolean;
  /** "Show panel" / "Hide panel". */
  togglePanel(): void;
}

export function useDetailPanelLayout(): DetailPanelLayout {
  const expanded = useSettingsStore((s) => s.settings?.detailPanelExpanded !== false);
  const focus = useFocusModeStore((s) => s.active);
  const [body, setBody] = useState<HTMLElement | null>(null);
  const [fits, setFits] = useState(true);

  useEffect(() => {
    if (!body) return;
    const measure = () => setFits(columnFits(body.getBoundingClientRect().width, rootFontSize()));
    measure();
    if (typeof ResizeObserver === 'undefined') {
      window.addEventListener('resize', measure);
      return () => window.removeEventListener('resize', measure);
    }
    const observer = new ResizeObserver(measure);
    observer.observe(body);
    return () => observer.disconnect();
  }, [body]);

  useEffect(() => {
    if (!focus) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented || isEditableTarget(e.target)) return;
      if (isEditableTarget(document.activeElement)) return;
      useFocusModeStore.getState().exit();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [focus]);
  useEffect(() => () => useFocusModeStore.getState().exit(), []);

  const togglePanel = useCallback(() => {
    useSettingsStore.getState().update({ detailPanelExpanded: !expanded });
  }, [expanded]);

  return { bodyRef: setBody, layout: sideLayout(expanded, focus, fits), expanded, focus, fits, togglePanel };
}
