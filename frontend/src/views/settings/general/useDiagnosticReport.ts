// The program's diagnostic report, read once when the About tab opens:
// undefined while it is asked, null when it could not be read.
import { useEffect, useState } from 'react';
import { usePage } from '../../../windows/PageContext';
import { readDiagnosticReport, type DiagnosticReport } from './diagnostics';

export function useDiagnosticReport(): DiagnosticReport | null | undefined {
  const { bridge } = usePage();
  const [report, setReport] = useState<DiagnosticReport | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    bridge!.app
      .getDiagnosticReport()
      .then((value) => live && setReport(readDiagnosticReport(value)))
      .catch((error: unknown) => {
        console.error('[AboutTab] failed to get the diagnostic report:', error);
        if (live) setReport(null);
      });
    return () => {
      live = false;
    };
  }, [bridge]);
  return report;
}
