// Taking screenshots into the meeting: the capture button and pasted images.
import type { Id } from '../types';

export function useScreenshotCapture(_meetingId: Id): () => void {
  return () => {};
}

export function usePasteScreenshot(_meetingId: Id, _enabled: boolean): void {}
