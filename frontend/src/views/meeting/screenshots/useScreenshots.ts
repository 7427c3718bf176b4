// Taking screenshots into the meeting: the capture button (the back end
// opens the region picker and stores the result) and images pasted into the
// live transcript.
import { useCallback, useEffect } from 'react';
import { errorText } from '../../../bridge/pending';
import { useToastStore, type ToastStore } from '../../../stores/toastStore';
import { usePage } from '../../../windows/PageContext';
import type { Id } from '../types';
import { screenshotCommands } from './commands';

const toast: ToastStore['addToast'] = (...args) => useToastStore.getState().addToast(...args);

/** The toast a failed capture shows. */
export function captureFailureToast(error: unknown): void {
  const text = errorText(error);
  if (text === 'screenshot_requires_active_meeting') {
    toast('info', 'Recording ended', 'Screenshots are only available while a meeting is recording.');
    return;
  }
  if (text === 'screenshot_capture_already_in_flight') {
    toast('info', 'Already capturing', 'A screenshot capture is already in progress. Finish or cancel that one first.');
    return;
  }
  console.error('[useScreenshotCapture] begin_capture failed:', error);
  toast('error', 'Screenshot failed', text || 'Could not start the screenshot capture.');
}

export function useScreenshotCapture(meetingId: Id): () => void {
  const { core } = usePage();
  return useCallback(() => {
    if (!core) return;
    screenshotCommands(core).beginCapture(meetingId).catch(captureFailureToast);
  }, [core, meetingId]);
}

/** Whether the focus is where a paste is the element's own (inputs, text areas, editable text). */
function focusTakesPaste(): boolean {
  const el = document.activeElement;
  if (!(el instanceof HTMLElement)) return false;
  return el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el.isContentEditable;
}

/** The first clipboard item that is an image file. */
function pastedImage(event: ClipboardEvent): File | null {
  for (const item of Array.from(event.clipboardData?.items ?? [])) {
    if (item.kind === 'file' && item.type.startsWith('image/')) return item.getAsFile();
  }
  return null;
}

async function readBytes(file: Blob): Promise<Uint8Array> {
  if (typeof file.arrayBuffer === 'function') return new Uint8Array(await file.arrayBuffer());
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(file);
  });
}

function pasteFailed(error: unknown): void {
  console.error('[usePasteScreenshot] paste failed:', error);
  const message = errorText(error).includes('decode')
    ? "Clipboard image format isn't supported. Try PNG or JPEG."
    : 'Saving the pasted screenshot failed.';
  toast('error', "Couldn't paste image", message);
}

export function usePasteScreenshot(meetingId: Id, enabled: boolean): void {
  const { core } = usePage();
  useEffect(() => {
    if (!enabled || !core) return;
    const commands = screenshotCommands(core);
    const onPaste = (event: ClipboardEvent) => {
      if (focusTakesPaste()) return;
      const file = pastedImage(event);
      if (!file) return;
      event.preventDefault();
      readBytes(file)
        .then((bytes) => commands.persistFromBytes(meetingId, bytes))
        .catch(pasteFailed);
    };
    window.addEventListener('paste', onPaste);
    return () => window.removeEventListener('paste', onPaste);
  }, [core, meetingId, enabled]);
}
