// The folders a subfolder rule gives for the sample start, asked of the back
// end a moment after the last change (at once for the stored rule). An answer
// for an older rule is dropped.
//
//   const preview = useSubfolderPreview(draft.trim(), stored);  preview.error ?? preview.path
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../../../bridge/pending';
import { usePage } from '../../../windows/PageContext';
import { SAMPLE_STARTED_AT } from './fileRules';

export const SUBFOLDER_PREVIEW_DELAY_MS = 500;

export interface SubfolderPreview {
  path: string;
  error: string | null;
  pending: boolean;
}

const NONE: SubfolderPreview = { path: '', error: null, pending: false };

export function useSubfolderPreview(rule: string, stored: string | null): SubfolderPreview {
  const fileExport = usePage().bridge!.fileExport;
  const [preview, setPreview] = useState<SubfolderPreview>(NONE);
  const generation = useRef(0);
  const atOnce = rule === (stored ?? '').trim();

  useEffect(() => {
    const asked = ++generation.current;
    if (rule === '') {
      setPreview(NONE);
      return;
    }
    setPreview((p) => ({ ...p, pending: true }));
    const timer = setTimeout(
      () => {
        fileExport.previewSubfolder(rule, SAMPLE_STARTED_AT).then(
          (path) => asked === generation.current && setPreview({ path: typeof path === 'string' ? path : '', error: null, pending: false }),
          (error) => asked === generation.current && setPreview({ path: '', error: errorText(error), pending: false }),
        );
      },
      atOnce ? 0 : SUBFOLDER_PREVIEW_DELAY_MS,
    );
    return () => clearTimeout(timer);
  }, [fileExport, rule, atOnce]);

  return preview;
}
