// The full-window viewer of one screenshot. Escape closes only the viewer:
// it is caught before any other handler (focus mode, a palette behind it).
import { useEffect } from 'react';
import { createPortal } from 'react-dom';
import type { Screenshot } from '../types';
import { screenshotSrc } from './ScreenshotThumbnail';

export interface ScreenshotViewerProps {
  screenshot: Screenshot;
  onClose(): void;
  onViewInTranscript?: () => void;
}

export function ScreenshotViewer({ screenshot, onClose, onViewInTranscript }: ScreenshotViewerProps) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      onClose();
    };
    window.addEventListener('keydown', onKey, { capture: true });
    return () => window.removeEventListener('keydown', onKey, { capture: true });
  }, [onClose]);

  const ratio = screenshot.width && screenshot.height ? screenshot.width / screenshot.height : undefined;
  return createPortal(
    <div
      role="dialog"
      aria-modal
      aria-label="Screenshot"
      className="fixed inset-0 z-[1200] flex items-center justify-center bg-black/85 p-10"
      onClick={onClose}
    >
      <img
        src={screenshotSrc(screenshot)}
        alt="Meeting screenshot"
        draggable={false}
        className="max-h-full max-w-full rounded-md object-contain shadow-2xl"
        style={{ aspectRatio: ratio }}
        onClick={(e) => e.stopPropagation()}
      />
      {onViewInTranscript && (
        <button
          type="button"
          className="absolute right-4 top-4 rounded-md bg-white/10 px-3 py-1.5 text-sm text-white hover:bg-white/20"
          onClick={(e) => {
            e.stopPropagation();
            onViewInTranscript();
          }}
        >
          View in transcript
        </button>
      )}
    </div>,
    document.body,
  );
}
