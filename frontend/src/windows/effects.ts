// The page-wide effects of the root: the theme and the interface scale.
import { useEffect } from 'react';
import type { Bridge } from '../bridge';
import { applyTheme, rootFontSize } from '../boot/pageSetup';

export function useTheme(bridge: Bridge | null): void {
  useEffect(() => {
    if (!bridge) return;
    bridge.theme.getResolved().then(
      (theme) => applyTheme(document, theme),
      () => {},
    );
    return bridge.theme.onResolved((theme) => applyTheme(document, theme));
  }, [bridge]);
}

export function useInterfaceScale(bridge: Bridge | null, enabled: boolean): void {
  useEffect(() => {
    if (!bridge || !enabled) return;
    const apply = () =>
      bridge.settings.getEffectiveUiScale().then(
        (scale) => {
          if (typeof scale === 'number' && scale > 0) {
            document.documentElement.style.fontSize = rootFontSize(scale);
          }
        },
        (error: unknown) => console.error('[useInterfaceScale] failed:', error),
      );
    void apply();
    return bridge.settings.onChange(() => void apply());
  }, [bridge, enabled]);
}
