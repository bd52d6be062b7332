#!/usr/bin/python3
"""The browser face from the keyboard alone, in headless Chromium against
`veltrana demo --web`: real key presses go to whatever has the focus, and
nothing is clicked. Tab goes from the filter box to the contacts, the rooms
and the text box, one stop each list; the arrow keys move within a list and
Enter opens a conversation; Shift+Enter breaks the line and Enter sends;
Escape goes back to the list; the photo viewer, the search and its next page
work the same way; what has the focus shows it.

    /usr/bin/python3 keyboard_test.py --veltrana PATH --screenshots DIR [unittest args]

It uses the harness of web_face_test.py. Every wait is on the page's state.
"""
import json

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import web_face_test as harness


class KeyboardOnly(harness.DemoInBrowser):
    """The tests run in the order of their names, each from where the last left the focus."""

    @classmethod
    def before_page(cls):
        harness.record_notifications(cls.browser)

    def press(self, *keys):
        """Keys as typed, to whatever has the focus."""
        ActionChains(self.browser).send_keys(*keys).perform()

    def press_with_shift(self, key):
        ActionChains(self.browser).key_down(Keys.SHIFT).send_keys(key).key_up(Keys.SHIFT).perform()

    def focused(self):
        return self.browser.switch_to.active_element

    def focused_is(self, css):
        return self.browser.execute_script(
            'return document.activeElement !== null && document.activeElement.matches(arguments[0]);', css)

    def focused_name(self):
        """The name of the list entry that has the focus, and its list."""
        return self.browser.execute_script("""
            const entry = document.activeElement.closest('li.conversation');
            return entry ? [entry.parentElement.id, entry.querySelector('.name').textContent] : null;""")

    def tab_to(self, css, backwards=False, most=12):
        """Tab (or Shift+Tab) until the focus is on `css`; the stops on the way."""
        stops = []
        for _ in range(most):
            if backwards:
                self.press_with_shift(Keys.TAB)
            else:
                self.press(Keys.TAB)
            if self.focused_is(css):
                return stops
            stops.append(self.browser.execute_script(
                'const e = document.activeElement; return e.id || e.className || e.tagName;'))
        self.fail(f'{css} not reached by {"Shift+" if backwards else ""}Tab; the stops: {stops}')

    def list_names(self, kind):
        return [n.text for n in self.browser.find_elements(By.CSS_SELECTOR, f'#{kind} li.conversation .name')]

    def arrow_to(self, name):
        """Down the list that has the focus until `name`."""
        for _ in range(20):
            if self.focused_name()[1] == name:
                return
            self.press(Keys.ARROW_DOWN)
        self.fail(f'{name} not reached with the arrow keys')

    def assert_focus_shows(self):
        ring = self.browser.execute_script("""
            const style = getComputedStyle(document.activeElement);
            return [document.activeElement.matches(':focus-visible'), style.outlineStyle, style.outlineWidth];""")
        self.assertTrue(ring[0], 'the focus came from the keyboard')
        self.assertNotEqual(ring[1], 'none', 'a ring shows where the focus is')
        self.assertNotEqual(ring[2], '0px', 'a ring shows where the focus is')

    def wait_for_answer(self, said):
        answer = f'You said: "{said}"'  # within a photo's words too
        self.wait(lambda b: any(answer in text for _, text in self.messages(mine=False)),
                  f'Elliot\'s answer to {said}')

    def test_1_tab_reaches_the_lists_one_stop_each_and_the_arrows_move_within(self):
        self.wait(self.account_is('online'), 'the demo account online')
        self.conversation('contacts', 'Elliot Reyes')
        self.conversation('rooms', 'Weekend hike')
        stops = self.tab_to('#filter')
        # The account's button and the tools come first.
        self.assertIn('toggle', stops)
        self.assertIn('open-search', stops)
        # The first key press asked for desktop notices, once.
        self.assertEqual(self.browser.execute_script('return window.recordedNotices.asked'), 1)

        contacts = self.list_names('contacts')
        self.assertGreater(len(contacts), 3)
        self.press(Keys.TAB)
        self.assertEqual(self.focused_name(), ['contacts', contacts[0]])
        self.assert_focus_shows()
        self.screenshot('web-keyboard-focus.png')
        for keys, expected in [(Keys.ARROW_DOWN, contacts[1]), (Keys.ARROW_DOWN, contacts[2]),
                               (Keys.ARROW_UP, contacts[1]), (Keys.END, contacts[-1]),
                               (Keys.ARROW_DOWN, contacts[-1]), (Keys.HOME, contacts[0]),
                               (Keys.ARROW_UP, contacts[0]), (Keys.ARROW_DOWN, contacts[1])]:
            self.press(keys)
            self.assertEqual(self.focused_name(), ['contacts', expected])
        # The next Tab leaves the list: one stop for all its entries.
        self.press(Keys.TAB)
        self.assertEqual(self.focused_name(), ['rooms', self.list_names('rooms')[0]])
        # Back into the list: where the arrows left the focus.
        self.press_with_shift(Keys.TAB)
        self.assertEqual(self.focused_name(), ['contacts', contacts[1]])

    def test_2_enter_opens_a_conversation_shift_enter_breaks_the_line_enter_sends(self):
        self.arrow_to('Elliot Reyes')
        self.press(Keys.ENTER)
        self.wait(lambda b: b.find_element(By.ID, 'conversation-title').text == 'Elliot Reyes',
                  'the conversation with Elliot')
        self.wait(lambda b: self.focused_is('#message-text'), 'the focus in the text box')
        self.press('two lines,')
        self.press_with_shift(Keys.ENTER)
        self.press('from the keyboard')
        self.assertEqual(self.focused().get_attribute('value'), 'two lines,\nfrom the keyboard')
        self.press(Keys.ENTER)
        self.wait_for_message('me', 'two lines,\nfrom the keyboard', mine=True)
        self.wait_for_message('Elliot Reyes', 'You said: "two lines,\nfrom the keyboard"', mine=False)
        self.assertEqual(self.focused().get_attribute('value'), '')
        self.assertTrue(self.focused_is('#message-text'))

        # Escape: back to the conversation's entry in the list.
        self.press(Keys.ESCAPE)
        self.assertEqual(self.focused_name(), ['contacts', 'Elliot Reyes'])
        self.assert_focus_shows()
        # Tab: the rooms, then the conversation (its messages may be a stop
        # of their own when they scroll), then the text box.
        stops = self.tab_to('#message-text', most=4)
        self.assertEqual(stops[0], 'conversation')
        self.assertTrue(all(stop == 'messages' for stop in stops[1:]), stops)

    def test_2a_a_second_enter_sends_nothing_more_and_what_is_typed_meanwhile_stays(self):
        self.assertTrue(self.focused_is('#message-text'))
        # Typed in one go, faster than the server answers the first send.
        self.press('said once', Keys.ENTER, Keys.ENTER, 'typed meanwhile')
        self.wait_for_answer('said once')
        self.assertEqual(self.messages(mine=True).count(('me', 'said once')), 1)
        self.assertEqual(self.focused().get_attribute('value'), 'typed meanwhile')
        self.press(Keys.ENTER)
        self.wait_for_answer('typed meanwhile')

    def test_3_the_photo_viewer_opens_and_closes_from_the_keyboard(self):
        # Elliot answers every third message with a picture.
        for n in range(1, 4):
            if self.browser.find_elements(By.CSS_SELECTOR, '#messages .photo'):
                break
            self.press(f'a picture, please ({n})', Keys.ENTER)
            self.wait_for_answer(f'a picture, please ({n})')
        self.element('#messages .photo[data-stage="saved"] .photo-full', 'the photo saved')
        self.assertTrue(self.focused_is('#message-text'))
        self.tab_to('#messages .photo-full', backwards=True, most=6)
        self.assert_focus_shows()
        self.press(Keys.ENTER)
        self.wait(lambda b: self.focused_is('#photo-overlay'), 'the photo full size, in focus')
        self.wait(lambda b: b.execute_script(
            'const p = document.querySelector("#photo-overlay img"); return p.complete && p.naturalWidth;'),
            'the picture loaded')
        self.press(Keys.ESCAPE)
        self.wait(lambda b: not b.find_elements(By.ID, 'photo-overlay'), 'the viewer closed')
        self.assertTrue(self.focused_is('#messages .photo-full'), 'the focus back where it was')

    def test_4_search_its_next_page_and_a_result_from_the_keyboard(self):
        # More matches than a page of results holds.
        state = self.api('GET', '/api/state')[1]
        ana = next(c['id'] for c in state['contacts'] if c['name'] == 'Ana Lima')
        for n in range(25):
            self.assertEqual(self.api('POST', '/api/send', json.dumps(
                {'contact': ana, 'text': f'pebble number {n}'}))[0], 200)
        self.wait(lambda b: sum('pebble' in e['text'] for e in self.api(
            'GET', f'/api/history/{ana}?count=100')[1]['events']) == 25, 'the 25 pebbles stored')

        self.tab_to('#open-search', backwards=True, most=12)
        self.press(Keys.ENTER)
        self.wait(lambda b: self.focused_is('#search-words'), 'the focus in the search box')
        self.press('pebble', Keys.ENTER)
        first_page = self.wait(lambda b: b.find_elements(By.CSS_SELECTOR, '#search-results li.search-result'),
                               'the first page of results')
        self.assertEqual(len(first_page), 20)
        self.tab_to('#search-results li.search-result')
        self.assert_focus_shows()
        self.tab_to('#search-more', most=30)
        self.press(Keys.ENTER)

        def results():
            return [(n.get_attribute('data-event'), n.find_element(By.CSS_SELECTOR, '.snippet').text)
                    for n in self.browser.find_elements(By.CSS_SELECTOR, '#search-results li.search-result')]
        self.wait(lambda b: len(results()) == 25, 'the next page below the first')
        shown = results()
        self.assertEqual(len({event for event, _ in shown}), 25, 'no result twice')
        self.assertEqual(sorted(snippet for _, snippet in shown),
                         sorted(f'pebble number {n}' for n in range(25)))
        self.assertFalse(self.element('#search-more').is_displayed())
        # The focus went on to the first new result: Enter opens it.
        self.assertTrue(self.focused_is('#search-results li.search-result:nth-child(21)'))
        wanted = self.focused().find_element(By.CSS_SELECTOR, '.snippet').text
        self.press(Keys.ENTER)
        self.wait(lambda b: b.find_element(By.ID, 'conversation-title').text == 'Ana Lima',
                  'the conversation of the match')
        match = self.element('#messages li.message.match')
        self.assertEqual(match.find_element(By.CSS_SELECTOR, '.text').text, wanted)
        # Escape closes the panel; the focus is back on its button.
        self.press(Keys.ESCAPE)
        self.wait(lambda b: not b.find_element(By.ID, 'tool-panel').is_displayed(), 'the panel closed')
        self.assertTrue(self.focused_is('#open-search'))

    def test_5_the_page_logged_no_error(self):
        self.assertEqual(self.browser.execute_script('return window.recordedNotices.asked'), 1)
        self.assert_console_clean()


if __name__ == '__main__':
    harness.run_tests()
