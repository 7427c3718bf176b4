// What the export menu does: copy the meeting's document, or save it as
// Markdown or PDF with a receipt toast. One job at a time; failures become
// the "Export failed" toast and leave the meeting untouched.
//
//   const menu = useExportMenu(meetingId, () => setOpen(false));
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Bridge } from '../../bridge';
import { errorText } from '../../bridge/pending';
import type { Id } from '../../query/keys';
import { addToast } from '../../stores/toastStore';
import { writeClipboard } from '../shared/clipboard';
import { useFlash } from '../shared/hooks';
import { receiptBody, receiptPathBody } from './exportReceipt';

export const COPIED_MS = 2_000;
export const RECEIPT_KEY = 'export-receipt';

export type SaveFormat = 'markdown' | 'pdf';

type FileExport = Bridge['fileExport'];

export interface SavedFile {
  path: string;
  screenshots: number;
  /** False where no desktop can show or open the file (a session without a display). */
  canOpen: boolean;
  /** Characters of a PDF left blank because no installed font has them. */
  undrawnCharacters: number;
}

function savedFile(value: unknown): SavedFile | null {
  if (typeof value !== 'object' || value === null) return null;
  const { path, screenshots, canOpen, undrawnCharacters } = value as Record<string, unknown>;
  if (typeof path !== 'string') return null;
  return {
    path,
    screenshots: typeof screenshots === 'number' ? screenshots : 0,
    canOpen: canOpen !== false,
    undrawnCharacters: typeof undrawnCharacters === 'number' ? undrawnCharacters : 0,
  };
}

/**
 * The "Exported" receipt: the file's name, with the file shown or opened from
 * its actions; where it cannot be shown here, its whole path and no actions.
 * Characters left blank make it a warning.
 */
export function showReceipt(fileExport: FileExport, { path, screenshots, canOpen, undrawnCharacters }: SavedFile): void {
  const level = undrawnCharacters > 0 ? 'warning' : 'info';
  if (!canOpen) {
    addToast(level, 'Exported', receiptPathBody(path, screenshots, undrawnCharacters), { key: RECEIPT_KEY });
    return;
  }
  const reporting = (failure: string, run: () => Promise<unknown>) => () =>
    void run().catch((error: unknown) => addToast('error', failure, errorText(error)));
  addToast(level, 'Exported', receiptBody(path, screenshots, undrawnCharacters), {
    key: RECEIPT_KEY,
    actions: [
      { label: 'Show in folder', action: reporting("Couldn't show the file", () => fileExport.revealFile(path)) },
      { label: 'Open file', action: reporting("Couldn't open the file", () => fileExport.openFile(path)) },
    ],
  });
}

export interface ExportMenuState {
  busy: boolean;
  copied: boolean;
  copy(templateId: Id | null): void;
  save(templateId: Id | null, format: SaveFormat): void;
}

export function useExportMenu(fileExport: FileExport, meetingId: Id, onSaved: () => void): ExportMenuState {
  const [busy, setBusy] = useState(false);
  const copied = useFlash(COPIED_MS);
  const running = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const run = useCallback((job: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    job()
      .catch((error: unknown) => addToast('error', 'Export failed', errorText(error)))
      .finally(() => {
        running.current = false;
        if (mounted.current) setBusy(false);
      });
  }, []);

  const copy = useCallback(
    (templateId: Id | null) =>
      run(async () => {
        const composed = await fileExport.composeMeeting(meetingId, templateId);
        const markdown = (composed as { markdown?: unknown } | null)?.markdown;
        if (typeof markdown !== 'string') throw new Error('The document came back empty');
        await writeClipboard(markdown);
        if (mounted.current) copied.raise();
      }),
    [run, fileExport, meetingId, copied.raise],
  );

  const save = useCallback(
    (templateId: Id | null, format: SaveFormat) =>
      run(async () => {
        const file = savedFile(await fileExport.saveMeeting(meetingId, templateId, format));
        // A cancelled save dialog answers null.
        if (!file) return;
        showReceipt(fileExport, file);
        onSaved();
      }),
    [run, fileExport, meetingId, onSaved],
  );

  return { busy, copied: copied.on, copy, save };
}
