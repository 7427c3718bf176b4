// The Appearance section: colour scheme, UI scale and the sidebar's behaviour.
import { SegmentedControl } from '../../../components/shared';
import { SettingsRow, SettingsSection } from '../../../components/settings';
import type { TabProps } from '../tabProps';
import { choiceOf, COLOR_SCHEMES, SIDEBAR_MODES } from './appearance';
import { UiScaleRow } from './UiScaleRow';

export function AppearanceSection({ settings, update }: Omit<TabProps, 'reset'>) {
  const sidebar = SIDEBAR_MODES.find((m) => m.value === choiceOf(SIDEBAR_MODES, settings.sidebarMode))!;
  return (
    <SettingsSection title="Appearance" testId="settings-appearance">
      <SettingsRow
        label="Color scheme"
        control={
          <SegmentedControl
            value={choiceOf(COLOR_SCHEMES, settings.colorSchemePreference)}
            options={COLOR_SCHEMES}
            onChange={(value) => update({ colorSchemePreference: value })}
          />
        }
      />
      <UiScaleRow settings={settings} update={update} />
      <SettingsRow
        label="Sidebar"
        hint={sidebar.hint}
        control={<SegmentedControl value={sidebar.value} options={SIDEBAR_MODES} onChange={(value) => update({ sidebarMode: value })} />}
      />
    </SettingsSection>
  );
}
