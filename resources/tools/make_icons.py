#!/usr/bin/env python3
"""Draws the application's icons as small SVG files into resources/images.

Each image name maps to a glyph and a state: "disable" names are grey, "hot", "press" and
"hover" names are the darker accent, every other name the normal accent. Run it again after
changing a glyph; the files it writes are committed."""
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'images')

COLOURS = {'normal': '#3b6ea5', 'hot': '#1d4a7a', 'disable': '#a3a8ad'}
GREEN, RED, ORANGE = '#2e8b57', '#c0392b', '#d68910'

# Glyphs on a 32 x 32 grid, drawn with the stroke colour C (and F for fills).
G = {
    'copy': '<rect x="10" y="9" width="15" height="18" rx="2"/><path d="M7 22V7a2 2 0 0 1 2-2h11"/>',
    'cut': '<circle cx="10" cy="23" r="4"/><circle cx="22" cy="23" r="4"/><path d="M12.5 20 22 5M19.5 20 10 5"/>',
    'paste': '<rect x="7" y="6" width="18" height="22" rx="2"/><rect x="12" y="3" width="8" height="6" rx="1.5" fill="F"/><path d="M11 15h10M11 20h10"/>',
    'delete': '<path d="M6 9h20M13 9V6h6v3M9 9l1.5 18h11L23 9M14 13v10M18 13v10"/>',
    'download': '<path d="M16 4v15M10 13l6 6 6-6M6 22v5h20v-5"/>',
    'new': '<path d="M8 4h11l6 6v18H8z"/><path d="M19 4v6h6"/><path d="M16.5 14v10M11.5 19h10"/>',
    'forward': '<path d="M6 24c0-8 5-12 14-12h3"/><path d="M18 6l7 6-7 6"/>',
    'reply': '<path d="M26 24c0-8-5-12-14-12H9"/><path d="M14 6l-7 6 7 6"/>',
    'save': '<path d="M6 5h16l4 4v18H6z"/><path d="M10 5v7h11V5M10 27v-9h12v9"/>',
    'call': '<path d="M9 4l4 5-2.5 3.5c1.5 3.5 4.5 6.5 8 8L22 18l5 4-2 4c-1 1-3 1.5-5 .5C12 23 8 19 5 11 4.5 9 5 7 6 6z"/>',
    'message': '<path d="M5 7h22v14H14l-6 5v-5H5z"/><path d="M10 12h12M10 16h8"/>',
    'phonebook': '<rect x="7" y="4" width="19" height="24" rx="2"/><path d="M7 9H5M7 16H5M7 23H5"/><circle cx="16.5" cy="13" r="3.5"/><path d="M11 23c.8-3.5 3-5 5.5-5s4.7 1.5 5.5 5"/>',
    'history': '<circle cx="16" cy="16" r="11"/><path d="M16 9v7l5 3"/>',
    'dialup': '<circle cx="16" cy="16" r="11"/><path d="M5 16h22M16 5c-4 4-4 18 0 22M16 5c4 4 4 18 0 22"/>',
    'statistic': '<path d="M5 27h22"/><rect x="7" y="16" width="4" height="9" fill="F"/><rect x="14" y="9" width="4" height="16" fill="F"/><rect x="21" y="13" width="4" height="12" fill="F"/>',
    'ussd': '<path d="M5 7h22v14H14l-6 5v-5H5z"/><path d="M12 10l-1 8M17 10l-1 8M9.5 12.5h9M9 15.5h9"/><path d="M21 11l2 2 2-2" transform="translate(-1 1)"/>',
    'stk': '<path d="M9 4h10l6 6v18H9z"/><rect x="12" y="14" width="10" height="9" rx="1"/><path d="M12 18.5h10M17 14v9"/>',
    'inbox': '<path d="M5 18l4-12h14l4 12v9H5z"/><path d="M5 18h6l2 3h6l2-3h6"/><path d="M16 8v8M13 13l3 3 3-3"/>',
    'outbox': '<path d="M5 18l4-12h14l4 12v9H5z"/><path d="M5 18h6l2 3h6l2-3h6"/><path d="M16 16V8M13 11l3-3 3 3"/>',
    'sent': '<path d="M4 15l23-10-7 22-5-8z"/><path d="M15 19l12-14"/>',
    'draft': '<path d="M20 5l7 7-14 14H6v-7z"/><path d="M17 8l7 7"/>',
    'trash': '<path d="M6 9h20M13 9V6h6v3M9 9l1.5 18h11L23 9M14 13v10M18 13v10"/>',
    'pc': '<rect x="4" y="6" width="24" height="15" rx="1.5"/><path d="M12 27h8M16 21v6"/>',
    'handset': '<rect x="10" y="3" width="12" height="26" rx="2.5"/><path d="M14 25h4M10 7h12M10 21h12"/>',
    'folder': '<path d="M4 9V7h9l2 3h13v16H4z"/><path d="M4 12h24"/>',
    'sim': '<path d="M9 4h10l6 6v18H9z"/><rect x="12" y="14" width="10" height="9" rx="1"/>',
    'read': '<path d="M5 14l11-8 11 8v13H5z"/><path d="M5 14l11 8 11-8"/>',
    'unread': '<rect x="5" y="8" width="22" height="16" rx="1.5"/><path d="M5 9l11 8 11-8"/><circle cx="26" cy="8" r="4" fill="#c0392b" stroke="none"/>',
    'send_failed': '<circle cx="16" cy="16" r="11" stroke="#c0392b"/><path d="M11 11l10 10M21 11L11 21" stroke="#c0392b"/>',
    'send_ok': '<circle cx="16" cy="16" r="11" stroke="#2e8b57"/><path d="M10 16.5l4 4 8-9" stroke="#2e8b57"/>',
    'active': '<circle cx="16" cy="16" r="8" fill="#2e8b57" stroke="none"/>',
    'active_conf': '<circle cx="11" cy="16" r="6" fill="#2e8b57" stroke="none"/><circle cx="22" cy="16" r="6" fill="#2e8b57" stroke="#fff"/>',
    'held': '<circle cx="16" cy="16" r="11" stroke="#d68910"/><path d="M13 11v10M19 11v10" stroke="#d68910"/>',
    'held_conf': '<circle cx="16" cy="16" r="11" stroke="#d68910"/><path d="M12 11v10M16 11v10M20 11v10" stroke="#d68910"/>',
    'incoming': '<g transform="translate(2 4) scale(.8)"><path d="M9 4l4 5-2.5 3.5c1.5 3.5 4.5 6.5 8 8L22 18l5 4-2 4c-1 1-3 1.5-5 .5C12 23 8 19 5 11 4.5 9 5 7 6 6z"/></g><path d="M28 4l-8 8M20 6v6h6" stroke="#2e8b57"/>',
    'outgoing': '<g transform="translate(2 4) scale(.8)"><path d="M9 4l4 5-2.5 3.5c1.5 3.5 4.5 6.5 8 8L22 18l5 4-2 4c-1 1-3 1.5-5 .5C12 23 8 19 5 11 4.5 9 5 7 6 6z"/></g><path d="M20 12l8-8M22 4h6v6"/>',
    'waiting': '<g transform="translate(2 4) scale(.8)"><path d="M9 4l4 5-2.5 3.5c1.5 3.5 4.5 6.5 8 8L22 18l5 4-2 4c-1 1-3 1.5-5 .5C12 23 8 19 5 11 4.5 9 5 7 6 6z"/></g><circle cx="24" cy="8" r="5" stroke="#d68910"/><path d="M24 5.5V8l1.5 1.5" stroke="#d68910"/>',
    'missed': '<g transform="translate(2 4) scale(.8)"><path d="M9 4l4 5-2.5 3.5c1.5 3.5 4.5 6.5 8 8L22 18l5 4-2 4c-1 1-3 1.5-5 .5C12 23 8 19 5 11 4.5 9 5 7 6 6z"/></g><path d="M20 4l8 8M28 4l-8 8" stroke="#c0392b"/>',
    'sos': '<circle cx="16" cy="16" r="11" stroke="#c0392b"/><path d="M16 10v12M10 16h12" stroke="#c0392b" stroke-width="3"/>',
    'connected': '<path d="M4 16h6M22 16h6"/><path d="M10 10h4a6 6 0 0 1 0 12h-4z" fill="F"/><path d="M22 10h-4a6 6 0 0 0 0 12h4z" fill="F"/><path d="M6 11v0M6 21v0"/>',
    'disconnected': '<path d="M3 16h5M24 16h5"/><path d="M8 10h3a6 6 0 0 1 0 12H8z"/><path d="M24 10h-3a6 6 0 0 0 0 12h3z"/><path d="M15 9l2 3M17 20l-2 3" stroke="#c0392b"/>',
    'import_export': '<path d="M6 4h10l5 5v10"/><path d="M6 4v24h9"/><path d="M24 14v14M20 24l4 4 4-4"/><path d="M17 28V18M13 22l4-4 4 4" transform="translate(-3 0)"/>',
    'sig_empty': '<path d="M6 26v-3M11 26v-6M16 26v-9M21 26v-12M26 26v-15" stroke="#a3a8ad"/>',
    'sig_w': '<path d="M4 9l4 14 4-10 4 10 4-14" /><path d="M23 26v-5M27 26v-10" />',
}
for level in range(6):
    bars = ''.join(
        f'<path d="M{6 + 5 * i} 26v-{3 + 3 * i}" stroke="{"C" if i < level else "#c9cdd1"}"/>'
        for i in range(5))
    G[f'sig{level}'] = bars

# Image names of the views, and the glyph each one shows.
RULES = [
    (r'^Sig(\d)$', lambda m: f'sig{m.group(1)}'),
    (r'sigEmpty', 'sig_empty'), (r'sigW', 'sig_w'),
    (r'copy', 'copy'), (r'cut', 'cut'), (r'paste', 'paste'), (r'delete', 'delete'),
    (r'download', 'download'), (r'new', 'new'), (r'forward', 'forward'), (r'reply', 'reply'),
    (r'save', 'save'), (r'Import_Export', 'import_export'),
    (r'missed calls', 'missed'), (r'received calls', 'incoming'), (r'dialled calls', 'outgoing'),
    (r'^incoming$', 'incoming'), (r'^outgoing$', 'outgoing'), (r'^waiting$', 'waiting'),
    (r'^sos$', 'sos'), (r'active_conf', 'active_conf'), (r'^active$', 'active'),
    (r'held_conf', 'held_conf'), (r'^held$', 'held'),
    (r'callhistory', 'history'), (r'call', 'call'), (r'Call', 'call'),
    (r'sent message', 'sent'), (r'message', 'message'), (r'sms', 'message'), (r'phonebook|Phonebook', 'phonebook'),
    (r'dialup', 'dialup'), (r'statistic', 'statistic'), (r'USSD', 'ussd'), (r'STK', 'stk'),
    (r'inbox', 'inbox'), (r'outbox', 'outbox'), (r'draft', 'draft'),
    (r'trash', 'trash'), (r'pc folder|^pc$', 'pc'), (r'handset folder|^me$', 'handset'),
    (r'personal folder', 'folder'), (r'^sim$', 'sim'),
    (r'^UnRead', 'unread'), (r'^Read', 'read'),
    (r'Send_failed', 'send_failed'), (r'Send_successful', 'send_ok'),
    (r'icoConnected', 'connected'), (r'icoDisconnected', 'disconnected'),
]

def state_of(name):
    n = name.lower()
    if 'disable' in n:
        return 'disable'
    if 'hot' in n or 'press' in n or 'hover' in n:
        return 'hot'
    return 'normal'


def glyph_of(name):
    for pattern, glyph in RULES:
        m = re.search(pattern, name)
        if m:
            return glyph(m) if callable(glyph) else glyph
    raise SystemExit(f'no glyph for {name!r}')


def svg(glyph, state):
    c = COLOURS[state]
    body = G[glyph].replace('"C"', f'"{c}"').replace('fill="F"', f'fill="{c}"')
    if state == 'disable':
        for colour in (GREEN, RED, ORANGE):
            body = body.replace(colour, c)
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">'
            f'<g fill="none" stroke="{c}" stroke-width="2" stroke-linecap="round" '
            f'stroke-linejoin="round">{body}</g></svg>\n')


ALL = [
    'Call', 'Call_press', 'Import_Export_file', 'Import_Export_file_disable', 'Mac_USSD',
    'Mac_USSD_press', 'Phonebook_press', 'Read', 'Read_SIM', 'STK_hover', 'STK_press', 'STK',
    'Send_failed', 'Send_successful', 'UnRead', 'UnRead_SIM', 'active', 'active_conf',
    'callhistory', 'callhistory_press', 'calls', 'copy disable', 'copy hot', 'copy normal', 'copy',
    'cut disable', 'cut hot', 'cut normal', 'cut', 'delete disable', 'delete hot', 'delete normal',
    'delete', 'dialled calls', 'dialup', 'dialup_press', 'disable copy', 'disable cut',
    'disable delete', 'disable download', 'disable forward', 'disable new', 'disable paste',
    'disable reply', 'disable save', 'disablecall', 'disablemessage', 'download disable',
    'download hot', 'download normal', 'download', 'draft', 'forward', 'handset folder', 'held',
    'held_conf', 'hot copy', 'hot cut', 'hot delete', 'hot download', 'hot forward', 'hot new',
    'hot paste', 'hot reply', 'icoConnected', 'icoDisconnected', 'inbox', 'incoming', 'me',
    'messages', 'missed calls', 'new disable', 'new hot', 'new normal', 'new', 'outbox',
    'outgoing', 'paste disable', 'paste hot ', 'paste normal', 'paste', 'pc folder', 'pc',
    'personal folder', 'phonebook', 'received calls', 'reply', 'save', 'sent message', 'sigEmpty',
    'sigW', 'sim', 'sms', 'sms_press', 'sos', 'statistic', 'statistic_press', 'trash can',
    'waiting', 'Sig0', 'Sig1', 'Sig2', 'Sig3', 'Sig4', 'Sig5',
]

if __name__ == '__main__':
    os.makedirs(OUT, exist_ok=True)
    for name in ALL:
        with open(os.path.join(OUT, name + '.svg'), 'w') as f:
            f.write(svg(glyph_of(name), state_of(name)))
    print(f'{len(ALL)} icons in {os.path.normpath(OUT)}')
