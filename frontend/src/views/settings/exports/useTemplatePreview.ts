// A template body rendered with the back end's sample meeting, a moment after
// the last change. A failed or overtaken render shows nothing.
//
//   const preview = useTemplatePreview(body);  // string | null
import { useEffect, useRef, useState } from 'react';
import { usePage } from '../../../windows/PageContext';

export const TEMPLATE_PREVIEW_DELAY_MS = 200;

export function useTemplatePreview(body: string): string | null {
  const fileExport = usePage().bridge!.fileExport;
  const [preview, setPreview] = useState<string | null>(null);
  const generation = useRef(0);
  useEffect(() => {
    const asked = ++generation.current;
    const timer = setTimeout(() => {
      fileExport.previewTemplate(body).then(
        (text) => asked === generation.current && setPreview(typeof text === 'string' ? text : null),
        (error) => {
          console.warn('[ExportsTab] Template preview failed:', error);
          if (asked === generation.current) setPreview(null);
        },
      );
    }, TEMPLATE_PREVIEW_DELAY_MS);
    return () => clearTimeout(timer);
  }, [fileExport, body]);
  return preview;
}
