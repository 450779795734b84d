import json
import unittest

from clipweir_fleet.pages import MAX_URL, Page, PageError, arguments_of, read_list

URL = "http://example.com/watch/1"


class PagesTest(unittest.TestCase):
    def test_the_key_is_that_of_address_and_options(self) -> None:
        key = Page.of(URL, {"timeout": 5, "thumb": True}).key
        self.assertEqual(key, Page.of(URL, {"thumb": True, "timeout": 5}).key)
        others = {Page.of(URL, {}).key, Page.of(URL + "/", {}).key, Page.of(URL, {"timeout": 6}).key, key}
        self.assertEqual(len(others), 4)
        self.assertRegex(key, "^[0-9a-f]{32}$")

    def test_the_host_counts_with_its_port(self) -> None:
        for url, host in (
            (URL, "example.com"),
            ("https://user:word@EXAMPLE.com:8080/", "example.com:8080"),
            ("http://[::1]:80/", "::1:80"),
        ):
            self.assertEqual(Page.of(url, {}).host, host)

    def test_what_is_no_address_of_the_web_is_refused(self) -> None:
        hostile = ["", "x", "file:///etc/passwd", "--url", "http://", "http://a b/", "http://a/\nb",
                   "http://a:99999/", "http://a:0/", "http://" + "a" * MAX_URL, "http://[::1/"]  # fmt: skip
        for url in hostile:
            with self.subTest(url=url[:30]), self.assertRaises(PageError):
                Page.of(url, {})

    def test_options_become_arguments(self) -> None:
        page = Page.of(URL, {"timeout": 5, "thumb": True, "engine": "webkit"})
        self.assertEqual(arguments_of(page.options), ["--engine", "webkit", "--thumb", "--timeout", "5"])

    def test_options_that_no_submit_may_name_are_refused(self) -> None:
        for options in (
            {"saveto": "/etc/x"}, {"nosandbox": True}, {"timeout": "5"}, {"timeout": True},
            {"thumb": False}, {"thumb": 1}, {"proxy": "--log"}, {"proxy": "/log"}, {"proxy": ""},
        ):  # fmt: skip
            with self.subTest(options=json.dumps(options)), self.assertRaises(PageError):
                Page.of(URL, options)

    def test_a_list_has_remarks_and_empty_lines(self) -> None:
        self.assertEqual(read_list(["# all", "", f"  {URL}\r\n", "http://b/#c"]), [URL, "http://b/#c"])


if __name__ == "__main__":
    unittest.main()
